// CLIPBOARD on X11: a selection-owner window on a connection and thread of
// its own serves our text; reads go through a second connection, so reading
// our own selection never waits for ourselves. The change counter counts the
// XFixes selection-owner notifications.
#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/utf8.h"
#include "platform/clipboard.h"
#include "platform/thread_name.h"

namespace corvel {
namespace {

using std::chrono::steady_clock;

constexpr auto READ_TIMEOUT = std::chrono::milliseconds(1000);
constexpr auto OWNER_NOTIFY_TIMEOUT = std::chrono::milliseconds(1000);
constexpr std::uint32_t MAX_PROPERTY_WORDS = 0x1FFFFFFF;

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
Reply<T> reply(T* raw) {
  return Reply<T>(raw, &std::free);
}

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  auto r = reply(xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
  return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  for (char c : bytes) append_utf8(out, static_cast<unsigned char>(c));
  return out;
}

std::string utf8_to_latin1(std::string_view text) {
  std::string out;
  for (char32_t cp : decode_utf8_lossy(text)) out.push_back(cp < 0x100 ? static_cast<char>(cp) : '?');
  return out;
}

struct Atoms {
  xcb_atom_t clipboard, utf8_string, text, targets, incr, property, stop;
};

// One connection with one unmapped window of its own.
class Endpoint {
 public:
  bool open(std::uint32_t event_mask) {
    conn_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(conn_) != 0) return false;
    const xcb_setup_t* setup = xcb_get_setup(conn_);
    xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    if (screen == nullptr) return false;
    window_ = xcb_generate_id(conn_);
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &event_mask);
    atoms_ = {intern(conn_, "CLIPBOARD"),       intern(conn_, "UTF8_STRING"), intern(conn_, "TEXT"),
              intern(conn_, "TARGETS"),         intern(conn_, "INCR"),        intern(conn_, "CORVEL_CLIP"),
              intern(conn_, "CORVEL_CLIP_STOP")};
    return healthy() && atoms_.clipboard != XCB_ATOM_NONE;
  }
  ~Endpoint() {
    if (conn_ != nullptr) xcb_disconnect(conn_);
  }
  bool healthy() const { return conn_ != nullptr && xcb_connection_has_error(conn_) == 0; }

  xcb_connection_t* conn_ = nullptr;
  xcb_window_t window_ = XCB_WINDOW_NONE;
  Atoms atoms_{};
};

// Serves our text as the CLIPBOARD owner and counts owner changes.
class Owner {
 public:
  explicit Owner(std::atomic<std::uint32_t>& changes) : changes_(changes) {}
  ~Owner() {
    if (thread_.joinable()) {
      xcb_client_message_event_t stop{};
      stop.response_type = XCB_CLIENT_MESSAGE;
      stop.format = 32;
      stop.window = ep_.window_;
      stop.type = ep_.atoms_.stop;
      xcb_send_event(ep_.conn_, 0, ep_.window_, XCB_EVENT_MASK_NO_EVENT,
                     reinterpret_cast<const char*>(&stop));
      xcb_flush(ep_.conn_);
      thread_.join();
    }
  }

  bool start() {
    if (!ep_.open(XCB_EVENT_MASK_NO_EVENT)) return false;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(ep_.conn_, &xcb_xfixes_id);
    if (ext == nullptr || ext->present == 0) return false;
    xfixes_event_ = static_cast<std::uint8_t>(ext->first_event + XCB_XFIXES_SELECTION_NOTIFY);
    auto version =
        reply(xcb_xfixes_query_version_reply(ep_.conn_, xcb_xfixes_query_version(ep_.conn_, 5, 0), nullptr));
    if (!version) return false;
    xcb_xfixes_select_selection_input(ep_.conn_, ep_.window_, ep_.atoms_.clipboard,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    xcb_flush(ep_.conn_);
    if (!ep_.healthy()) return false;
    thread_ = std::thread([this] {
      set_current_thread_name("clipboard-owner");
      serve();
    });
    return true;
  }

  bool healthy() const { return ep_.healthy(); }

  std::expected<void, ClipboardWriteError> take_ownership(std::string_view text) {
    std::uint64_t before;
    {
      std::lock_guard lock(mutex_);
      text_ = std::string(text);
      before = own_notifications_;
    }
    xcb_set_selection_owner(ep_.conn_, ep_.window_, ep_.atoms_.clipboard, XCB_CURRENT_TIME);
    auto owner = reply(xcb_get_selection_owner_reply(
        ep_.conn_, xcb_get_selection_owner(ep_.conn_, ep_.atoms_.clipboard), nullptr));
    if (!owner || owner->owner != ep_.window_) {
      return std::unexpected(
          ClipboardWriteError{"the X server did not make this window the CLIPBOARD owner"});
    }
    // Wait until the change is counted (and requests are served), so a poll
    // right after sees it.
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, OWNER_NOTIFY_TIMEOUT,
                      [&] { return own_notifications_ > before || !ep_.healthy(); });
    return {};
  }

 private:
  void serve() {
    while (xcb_generic_event_t* raw = xcb_wait_for_event(ep_.conn_)) {
      auto event = reply(raw);
      std::uint8_t type = event->response_type & 0x7F;
      if (type == xfixes_event_) {
        on_owner_change(*reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event.get()));
      } else if (type == XCB_SELECTION_REQUEST) {
        on_request(*reinterpret_cast<xcb_selection_request_event_t*>(event.get()));
      } else if (type == XCB_SELECTION_CLEAR) {
        std::lock_guard lock(mutex_);
        owned_ = false;
      } else if (type == XCB_CLIENT_MESSAGE &&
                 reinterpret_cast<xcb_client_message_event_t*>(event.get())->type == ep_.atoms_.stop) {
        return;
      }
    }
    changed_.notify_all();  // connection lost
  }

  void on_owner_change(const xcb_xfixes_selection_notify_event_t& e) {
    changes_.fetch_add(1);
    std::lock_guard lock(mutex_);
    // Ownership follows the server's notifications in order, so a late
    // SelectionClear cannot undo a newer write.
    owned_ = e.owner == ep_.window_;
    if (owned_) ++own_notifications_;
    changed_.notify_all();
  }

  void on_request(const xcb_selection_request_event_t& r) {
    const Atoms& a = ep_.atoms_;
    xcb_atom_t property = r.property == XCB_ATOM_NONE ? r.target : r.property;
    std::string text;
    bool owned;
    {
      std::lock_guard lock(mutex_);
      owned = owned_;
      text = text_;
    }
    bool served = owned && r.selection == a.clipboard;
    if (served && r.target == a.targets) {
      const xcb_atom_t list[] = {a.targets, a.utf8_string, XCB_ATOM_STRING, a.text};
      xcb_change_property(ep_.conn_, XCB_PROP_MODE_REPLACE, r.requestor, property, XCB_ATOM_ATOM, 32,
                          std::size(list), list);
    } else if (served && (r.target == a.utf8_string || r.target == a.text)) {
      xcb_change_property(ep_.conn_, XCB_PROP_MODE_REPLACE, r.requestor, property, a.utf8_string, 8,
                          static_cast<std::uint32_t>(text.size()), text.data());
    } else if (served && r.target == XCB_ATOM_STRING) {
      std::string latin1 = utf8_to_latin1(text);
      xcb_change_property(ep_.conn_, XCB_PROP_MODE_REPLACE, r.requestor, property, XCB_ATOM_STRING, 8,
                          static_cast<std::uint32_t>(latin1.size()), latin1.data());
    } else {
      served = false;
    }
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = r.time;
    notify.requestor = r.requestor;
    notify.selection = r.selection;
    notify.target = r.target;
    notify.property = served ? property : xcb_atom_t{XCB_ATOM_NONE};
    xcb_send_event(ep_.conn_, 0, r.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&notify));
    xcb_flush(ep_.conn_);
  }

  std::atomic<std::uint32_t>& changes_;
  Endpoint ep_;
  std::uint8_t xfixes_event_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
  bool owned_ = false;
  std::uint64_t own_notifications_ = 0;
  std::thread thread_;
};

// Asks the current owner for its text, one conversion at a time.
class Reader {
 public:
  bool start() { return ep_.open(XCB_EVENT_MASK_PROPERTY_CHANGE); }
  bool healthy() const { return ep_.healthy(); }

  std::optional<std::string> read_text() {
    if (auto text = convert(ep_.atoms_.utf8_string)) return text;
    return convert(XCB_ATOM_STRING);
  }

 private:
  std::optional<std::string> convert(xcb_atom_t target) {
    xcb_connection_t* c = ep_.conn_;
    while (xcb_generic_event_t* stale = xcb_poll_for_event(c)) std::free(stale);
    xcb_convert_selection(c, ep_.window_, ep_.atoms_.clipboard, target, ep_.atoms_.property,
                          XCB_CURRENT_TIME);
    xcb_flush(c);
    auto deadline = steady_clock::now() + READ_TIMEOUT;
    auto notify = wait_for(deadline, [](const xcb_generic_event_t& e) {
      return (e.response_type & 0x7F) == XCB_SELECTION_NOTIFY;
    });
    if (!notify) return std::nullopt;
    if (reinterpret_cast<xcb_selection_notify_event_t*>(notify.get())->property == XCB_ATOM_NONE) {
      return std::nullopt;
    }
    auto value = take_property();
    if (!value) return std::nullopt;
    xcb_atom_t type = value->type;
    std::string bytes = std::move(value->bytes);
    if (type == ep_.atoms_.incr) {
      auto whole = read_incremental(deadline);
      if (!whole) return std::nullopt;
      type = whole->type;
      bytes = std::move(whole->bytes);
    }
    if (type == XCB_ATOM_STRING) return latin1_to_utf8(bytes);
    if (type == ep_.atoms_.utf8_string || type == ep_.atoms_.text) return bytes;
    return std::nullopt;
  }

  struct Property {
    xcb_atom_t type;
    std::string bytes;
  };

  // Reads and deletes our property; none when it is missing or not 8-bit.
  std::optional<Property> take_property() {
    xcb_connection_t* c = ep_.conn_;
    auto r = reply(xcb_get_property_reply(c,
                                          xcb_get_property(c, 1, ep_.window_, ep_.atoms_.property,
                                                           XCB_GET_PROPERTY_TYPE_ANY, 0, MAX_PROPERTY_WORDS),
                                          nullptr));
    xcb_flush(c);
    if (!r || r->type == XCB_ATOM_NONE) return std::nullopt;
    if (r->type == ep_.atoms_.incr) return Property{r->type, {}};
    if (r->format != 8) return std::nullopt;
    const char* data = static_cast<const char*>(xcb_get_property_value(r.get()));
    return Property{r->type,
                    std::string(data, static_cast<std::size_t>(xcb_get_property_value_length(r.get())))};
  }

  // The owner sends a large text in pieces, each announced by a new property
  // value; an empty piece ends it.
  std::optional<Property> read_incremental(steady_clock::time_point deadline) {
    Property whole{XCB_ATOM_NONE, {}};
    for (;;) {
      auto e = wait_for(deadline, [this](const xcb_generic_event_t& ev) {
        if ((ev.response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return false;
        const auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(ev);
        return p.atom == ep_.atoms_.property && p.state == XCB_PROPERTY_NEW_VALUE;
      });
      if (!e) return std::nullopt;
      auto piece = take_property();
      if (!piece) return std::nullopt;
      if (piece->bytes.empty()) return whole;
      whole.type = piece->type;
      whole.bytes += piece->bytes;
      deadline = steady_clock::now() + READ_TIMEOUT;
    }
  }

  template <class Match>
  Reply<xcb_generic_event_t> wait_for(steady_clock::time_point deadline, Match match) {
    xcb_connection_t* c = ep_.conn_;
    for (;;) {
      while (xcb_generic_event_t* raw = xcb_poll_for_event(c)) {
        auto e = reply(raw);
        if (match(*e)) return e;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now());
      if (left.count() <= 0 || !ep_.healthy()) return reply<xcb_generic_event_t>(nullptr);
      pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
      (void)poll(&p, 1, static_cast<int>(left.count()));
    }
  }

  Endpoint ep_;
};

class X11Clipboard final : public ClipboardAccess {
 public:
  bool try_open() override {
    if (!busy_.try_lock()) return false;
    std::lock_guard lock(session_mutex_);
    if (!ensure_session()) {
      busy_.unlock();
      return false;
    }
    return true;
  }

  void close() override { busy_.unlock(); }

  std::optional<std::string> read_text() override {
    std::lock_guard lock(session_mutex_);
    if (!reader_) return std::nullopt;
    return reader_->read_text();
  }

  std::expected<void, ClipboardWriteError> write_text(std::string_view utf8) override {
    std::lock_guard lock(session_mutex_);
    if (!owner_) return std::unexpected(ClipboardWriteError{});
    return owner_->take_ownership(utf8);
  }

  std::uint32_t sequence_number() override {
    {
      std::lock_guard lock(session_mutex_);
      (void)ensure_session();
    }
    return changes_.load();
  }

 private:
  // Connects on first use and again after the X connection was lost.
  bool ensure_session() {
    if (owner_ && reader_ && owner_->healthy() && reader_->healthy()) return true;
    bool had_session = owner_ != nullptr;
    reader_.reset();
    owner_.reset();
    // A new session cannot know what changed meanwhile: count it as a change.
    if (had_session) changes_.fetch_add(1);
    auto owner = std::make_unique<Owner>(changes_);
    auto reader = std::make_unique<Reader>();
    if (!owner->start() || !reader->start()) return false;
    owner_ = std::move(owner);
    reader_ = std::move(reader);
    return true;
  }

  std::mutex busy_;
  std::mutex session_mutex_;
  std::atomic<std::uint32_t> changes_{0};
  std::unique_ptr<Owner> owner_;
  std::unique_ptr<Reader> reader_;
};

}  // namespace

std::unique_ptr<ClipboardAccess> ClipboardAccess::create() { return std::make_unique<X11Clipboard>(); }

}  // namespace corvel
