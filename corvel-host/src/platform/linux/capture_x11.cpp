// Capture of one RandR monitor of the X display named by DISPLAY: a copy of
// its rectangle of the root window through shared memory; XDamage tells
// whether anything inside the rectangle changed since the last copy, and its
// events on the connection end a wait for a change.
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/capture.h"
#include "platform/linux/randr_monitors.h"
#include "platform/linux/xcb_reply.h"

namespace corvel {
namespace {

struct CloseConnection {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, CloseConnection>;

struct OpenDisplay {
  Connection connection;
  xcb_screen_t* screen = nullptr;
};

std::optional<OpenDisplay> connect_display() {
  int screen_number = 0;
  Connection c(xcb_connect(nullptr, &screen_number));
  if (xcb_connection_has_error(c.get()) != 0) return std::nullopt;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c.get()));
  for (int i = 0; i < screen_number && it.rem > 0; ++i) xcb_screen_next(&it);
  if (it.rem == 0) return std::nullopt;
  return OpenDisplay{std::move(c), it.data};
}

// The part of `r` that lies on the screen (empty when none does).
MonitorRect on_screen(const MonitorRect& r, const xcb_screen_t* screen) {
  const std::int32_t left = std::max<std::int32_t>(r.left, 0);
  const std::int32_t top = std::max<std::int32_t>(r.top, 0);
  const std::int32_t right = std::min<std::int32_t>(r.right(), screen->width_in_pixels);
  const std::int32_t bottom = std::min<std::int32_t>(r.bottom(), screen->height_in_pixels);
  return {left, top, std::max(right - left, 0), std::max(bottom - top, 0)};
}

// The copy below is BGRX in memory: 32 bits per pixel, 8 bits per channel,
// blue in the low byte, least significant byte first.
bool screen_is_bgrx(xcb_connection_t* c, const xcb_screen_t* screen) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
  bool bpp32 = false;
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it)) {
    if (it.data->depth == screen->root_depth) bpp32 = it.data->bits_per_pixel == 32;
  }
  if (!bpp32) return false;
  for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem > 0; xcb_depth_next(&d)) {
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v)) {
      if (v.data->visual_id != screen->root_visual) continue;
      return v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xFF0000 &&
             v.data->green_mask == 0xFF00 && v.data->blue_mask == 0xFF;
    }
  }
  return false;
}

bool intersects(const xcb_rectangle_t& a, const MonitorRect& r) {
  return a.x < r.right() && a.y < r.bottom() && a.x + a.width > r.left && a.y + a.height > r.top;
}

class X11Capturer final : public Capturer {
 public:
  X11Capturer(OpenDisplay display, MonitorRect rect) : display_(std::move(display)), rect_(rect) {}

  ~X11Capturer() override {
    xcb_connection_t* c = display_.connection.get();
    if (damage_ != 0) xcb_damage_destroy(c, damage_);
    if (region_ != 0) xcb_xfixes_destroy_region(c, region_);
    if (segment_ != 0) xcb_shm_detach(c, segment_);
    xcb_flush(c);
    if (memory_ != nullptr) shmdt(memory_);
  }

  // Shared memory and damage tracking; false when the server lacks them.
  bool start() {
    xcb_connection_t* c = display_.connection.get();
    XcbReply<xcb_shm_query_version_reply_t> shm(
        xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr));
    XcbReply<xcb_xfixes_query_version_reply_t> xfixes(
        xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    XcbReply<xcb_damage_query_version_reply_t> damage(
        xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
    if (!shm || !xfixes || !damage) return false;

    length_ = static_cast<std::size_t>(width()) * static_cast<std::size_t>(height()) * 4;
    int id = shmget(IPC_PRIVATE, length_, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* memory = shmat(id, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
      shmctl(id, IPC_RMID, nullptr);
      return false;
    }
    memory_ = static_cast<std::uint8_t*>(memory);
    segment_ = xcb_generate_id(c);
    XcbReply<xcb_generic_error_t> attach_error(
        xcb_request_check(c, xcb_shm_attach_checked(c, segment_, static_cast<std::uint32_t>(id), 0)));
    // Marked for removal now: the segment goes away with the last detach.
    shmctl(id, IPC_RMID, nullptr);
    if (attach_error) {
      segment_ = 0;
      return false;
    }

    region_ = xcb_generate_id(c);
    xcb_xfixes_create_region(c, region_, 0, nullptr);
    damage_ = xcb_generate_id(c);
    XcbReply<xcb_generic_error_t> damage_error(xcb_request_check(
        c, xcb_damage_create_checked(c, damage_, display_.screen->root, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY)));
    if (damage_error) {
      damage_ = 0;
      return false;
    }
    damage_event_ =
        static_cast<std::uint8_t>(xcb_get_extension_data(c, &xcb_damage_id)->first_event + XCB_DAMAGE_NOTIFY);
    return true;
  }

  std::int64_t width() const override { return rect_.width; }
  std::int64_t height() const override { return rect_.height; }

  FrameOutcome next_frame() override {
    xcb_connection_t* c = display_.connection.get();
    if (xcb_connection_has_error(c) != 0) return CaptureError{CaptureErrorKind::ConnectionAborted};
    take_events(true);
    check_damage();
    if (!copy_due_) return NoNewImage{};
    return copy_image();
  }

  ChangeWait wait_for_change(std::chrono::milliseconds max) override {
    using Clock = std::chrono::steady_clock;
    xcb_connection_t* c = display_.connection.get();
    const Clock::time_point deadline = Clock::now() + max;
    xcb_flush(c);
    // The pass before has just read the socket: only what XCB queued is new,
    // so a still screen costs one poll() per wait, as a sleep did.
    for (;;) {
      // Fetching the region may have queued events that poll() cannot see.
      take_events(false);
      if (damaged_) {
        check_damage();
        continue;
      }
      if (copy_due_) return ChangeWait::Changed;
      if (xcb_connection_has_error(c) != 0) return ChangeWait::Unchanged;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left <= std::chrono::milliseconds::zero()) return ChangeWait::Unchanged;
      pollfd socket{xcb_get_file_descriptor(c), POLLIN, 0};
      const int ready = ::poll(&socket, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno != EINTR) return ChangeWait::Unchanged;
      if (ready > 0) take_events(true);
    }
  }

 private:
  // Takes the events XCB has queued and, when `read` is set, those waiting on the socket.
  void take_events(bool read) {
    xcb_connection_t* c = display_.connection.get();
    while (xcb_generic_event_t* event = read ? xcb_poll_for_event(c) : xcb_poll_for_queued_event(c)) {
      if ((event->response_type & 0x7F) == damage_event_) damaged_ = true;
      std::free(event);
    }
  }

  // Damage taken so far that touches the rectangle makes a copy due.
  void check_damage() {
    if (!damaged_) return;
    damaged_ = false;
    if (changed_inside()) copy_due_ = true;
  }

  // Takes the damage gathered so far and tells whether it touches the rectangle.
  bool changed_inside() {
    xcb_connection_t* c = display_.connection.get();
    xcb_damage_subtract(c, damage_, XCB_NONE, region_);
    XcbReply<xcb_xfixes_fetch_region_reply_t> parts(
        xcb_xfixes_fetch_region_reply(c, xcb_xfixes_fetch_region(c, region_), nullptr));
    if (!parts) return true;  // unknown: copy rather than miss a change
    const xcb_rectangle_t* rects = xcb_xfixes_fetch_region_rectangles(parts.get());
    int count = xcb_xfixes_fetch_region_rectangles_length(parts.get());
    return std::any_of(rects, rects + count, [&](const xcb_rectangle_t& r) { return intersects(r, rect_); });
  }

  FrameOutcome copy_image() {
    xcb_connection_t* c = display_.connection.get();
    xcb_generic_error_t* raw_error = nullptr;
    XcbReply<xcb_shm_get_image_reply_t> image(xcb_shm_get_image_reply(
        c,
        xcb_shm_get_image(c, display_.screen->root, static_cast<std::int16_t>(rect_.left),
                          static_cast<std::int16_t>(rect_.top), static_cast<std::uint16_t>(width()),
                          static_cast<std::uint16_t>(height()), ~0U, XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0),
        &raw_error));
    XcbReply<xcb_generic_error_t> error(raw_error);
    if (!image) {
      // A refused copy means the screen changed under us (it shrank, say).
      return CaptureError{xcb_connection_has_error(c) != 0 ? CaptureErrorKind::ConnectionAborted
                                                           : CaptureErrorKind::ConnectionReset};
    }
    set_opaque(memory_, length_);
    copy_due_ = false;
    return CaptureImage{memory_, length_};
  }

  // The padding byte of each BGRX pixel becomes alpha 255.
  static void set_opaque(std::uint8_t* data, std::size_t length) {
    // Whole pixels at once (the segment is page-aligned), so the loop vectorises.
    auto* pixels = reinterpret_cast<std::uint32_t*>(data);
    for (std::size_t i = 0; i < length / 4; ++i) pixels[i] |= 0xFF000000U;
  }

  OpenDisplay display_;
  MonitorRect rect_;
  std::uint8_t* memory_ = nullptr;
  std::size_t length_ = 0;
  xcb_shm_seg_t segment_ = 0;
  xcb_xfixes_region_t region_ = 0;
  xcb_damage_damage_t damage_ = 0;
  std::uint8_t damage_event_ = 0;
  bool damaged_ = false;  // damage events came that are not checked yet
  bool copy_due_ = true;  // the first call always copies
};

// The monitors in the display list's order, so a display index names the same
// monitor for capture and for the pointer.
class X11Outputs final : public CaptureOutputs {
 public:
  explicit X11Outputs(OpenDisplay display) : display_(std::move(display)), rects_(monitor_rects(display_)) {}

  std::size_t count() const override { return rects_.size(); }
  MonitorRect rect(std::size_t index) const override { return rects_[index]; }

  OpenedCapturer open(std::size_t index) override {
    if (!screen_is_bgrx(display_.connection.get(), display_.screen)) {
      return std::unexpected(
          CaptureError{CaptureErrorKind::Other, "the X screen's pixels are not 32-bit BGRX"});
    }
    // A monitor wholly off the screen keeps its index but cannot be captured.
    MonitorRect rect = on_screen(rects_[index], display_.screen);
    if (rect.width == 0 || rect.height == 0) {
      return std::unexpected(CaptureError{CaptureErrorKind::NotFound,
                                          "display " + std::to_string(index) + " lies off the X screen"});
    }
    auto capturer = std::make_unique<X11Capturer>(std::move(display_), rect);
    if (!capturer->start()) {
      return std::unexpected(CaptureError{CaptureErrorKind::Other,
                                          "the X server refused shared-memory capture with damage tracking"});
    }
    return capturer;
  }

 private:
  static std::vector<MonitorRect> monitor_rects(const OpenDisplay& display) {
    std::vector<MonitorInfo> monitors = randr_monitors(display.connection.get(), display.screen);
    if (monitors.empty()) return {};
    return build_display_list(std::move(monitors));
  }

  OpenDisplay display_;
  std::vector<MonitorRect> rects_;
};

}  // namespace

std::expected<std::unique_ptr<CaptureOutputs>, CaptureError> CaptureOutputs::list() {
  std::optional<OpenDisplay> display = connect_display();
  if (!display) {
    const char* name = std::getenv("DISPLAY");
    return std::unexpected(CaptureError{CaptureErrorKind::Other,
                                        name && *name ? "cannot open display \"" + std::string(name) + "\""
                                                      : "cannot open display (DISPLAY is not set)"});
  }
  return std::make_unique<X11Outputs>(std::move(*display));
}

}  // namespace corvel
