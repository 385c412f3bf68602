// Feeds arbitrary frames to the signaling message handling with a fake peer
// connection. Each input is split at NUL bytes into several frames, so a
// "viewer-joined" can be followed by signals for the peer it built.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/fake_peer_connection.h"
#include "viewer/signaling/signaling_dispatch.h"

namespace {

// Out of the extern "C" function: GCC gives a coroutine lambda there a
// symbol name that clashes with its own frame's.
void handle_frames(std::string_view input) {
  using namespace corvel;
  static const RtcHostContext ctx = make_rtc_host_context(make_shared_state(Config{}));
  auto peers = std::make_shared<test::FakePeerFactory>();
  SignalingSessionState state{
      .ctx = &ctx,
      .build_peer = peers->builder(),
      .lines = {.out = [](std::string_view) {}, .err = [](std::string_view) {}},
      .outbox = std::make_shared<SignalOutbox>(),
      .turn_cred_slot = std::make_shared<TurnCredSlot>(),
      .current_peer = nullptr,
  };
  asio::io_context io;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        while (!input.empty()) {
          auto end = input.find('\0');
          std::string_view frame = input.substr(0, end);
          auto handled = co_await handle_signaling_text(frame, state);
          if (!handled || end == std::string_view::npos) break;
          input.remove_prefix(end + 1);
          while (state.outbox->pop()) {
          }
        }
      },
      asio::detached);
  io.run();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  handle_frames(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
