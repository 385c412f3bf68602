// Fuzzes the "ctrl" channel's message handling: the input is a series of
// messages separated by 0x00; the first byte chooses whether the viewer
// starts authenticated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/input_protocol.h"
#include "core/shared_state.h"
#include "viewer/channels/ctrl_lines.h"
#include "viewer/channels/ctrl_session.h"

namespace {

class NullPort final : public corvel::CtrlPort {
 public:
  bool send_text(std::string_view) override { return true; }
  std::optional<std::string> local_description_sdp() override {
    return std::string("a=fingerprint:sha-256 00:11\r\n");
  }
  void close() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static corvel::SharedState state = corvel::make_shared_state(corvel::Config{});
  static corvel::RtcHostContext host = [] {
    corvel::RtcHostContext h = corvel::make_rtc_host_context(state);
    h.display_count = 3;
    return h;
  }();
  if (size == 0) return 0;
  corvel::ViewerState viewer;
  viewer.auth_key = "key";
  viewer.authenticated.store((data[0] & 1) != 0);
  NullPort port;
  bool locked = false;
  int wrong = 0;
  const corvel::AuthGateOps gate{
      .is_locked = [&] { return locked; },
      .record_failure = [&] { locked = true; },
      .count_wrong_answer =
          [&] {
            if (++wrong % 5 != 0) return false;
            locked = true;
            return true;
          },
      .reset = [&] { locked = false; },
  };
  const corvel::InputLineParser parse = [](std::string_view line) { return corvel::parse_input_line(line); };
  const corvel::CtrlContext ctx{viewer, host, port, gate, parse};

  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  while (true) {
    const std::size_t cut = rest.find('\0');
    corvel::handle_ctrl_message(rest.substr(0, cut), ctx);
    const std::size_t buffered = viewer.ctrl_line_buffer.copy().size();
    if (buffered > corvel::CTRL_BUFFER_LIMIT ||
        viewer.ctrl_line_buffer.copy().find('\n') != std::string::npos)
      std::abort();
    if (host.selected_display->load() >= host.display_count) std::abort();
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  if (host.jpeg_wanted->load() != (host.jpeg_viewer_count->load() > 0)) std::abort();
  if (host.audio_wanted->load() != (host.audio_listener_count->load() > 0)) std::abort();
  // Leave the shared counts as this run found them.
  corvel::release_jpeg_viewer(viewer, *host.jpeg_viewer_count, *host.jpeg_wanted);
  corvel::release_audio_listener(viewer, *host.audio_listener_count, *host.audio_wanted);
  while (state.input_rx->try_receive()) {
  }
  return 0;
}
