// Feeds the viewer's "clip" messages (the input split at NUL bytes) to the
// clip channel of an authenticated viewer; every text that reaches the
// clipboard must be clean. The first byte picks how far the clock moves
// between messages, so both applied and too-early lines are reached.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "common/utf8.h"
#include "viewer/channels/clip_channel.h"

namespace {

class MemoryClipboard final : public corvel::ClipboardAccess {
 public:
  bool try_open() override { return true; }
  void close() override {}
  std::optional<std::string> read_text() override { return text; }
  std::expected<void, corvel::ClipboardWriteError> write_text(std::string_view utf8) override {
    text = std::string(utf8);
    ++sequence;
    return {};
  }
  std::uint32_t sequence_number() override { return sequence; }

  std::optional<std::string> text;
  std::uint32_t sequence = 0;
};

// No controls but TAB and LF, no zero-width or direction marks. (A LF can
// still end it when controls stood behind it.)
bool clean(std::string_view text) {
  const auto chars = corvel::decode_utf8(text);
  if (!chars || chars->empty()) return false;
  for (char32_t c : *chars) {
    if (c < 0x20 && c != U'\t' && c != U'\n') return false;
    if ((c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
        c == 0xFEFF)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvel;
  if (size == 0) return 0;
  const std::string_view whole(reinterpret_cast<const char*>(data), size);

  // sanitize_viewer_text alone: clean output, never longer than its input.
  const std::string once = sanitize_viewer_text(whole);
  if (!once.empty() && !clean(once)) std::abort();
  if (once.size() > whole.size()) std::abort();

  asio::io_context io;
  auto clipboard = std::make_shared<MemoryClipboard>();
  auto viewer = std::make_shared<ViewerState>();
  viewer->authenticated.store(true);
  auto now = ClipEchoState::Clock::time_point{} + std::chrono::hours(1);
  const auto step = std::chrono::milliseconds(data[0]) * 4;
  ClipDeps deps;
  deps.clipboard = clipboard;
  deps.blocking = io.get_executor();
  deps.now = [&now] { return now; };
  auto channel = std::make_shared<ClipChannel>(io.get_executor(), viewer, std::make_shared<ClipEchoState>(),
                                               std::move(deps));

  std::string_view rest = whole.substr(1);
  while (true) {
    const std::size_t cut = rest.find('\0');
    channel->clip_message_handler(rest.substr(0, cut));
    io.run();
    io.restart();
    if (clipboard->text && !clean(*clipboard->text)) std::abort();
    if (viewer->clip_line_buffer.copy().size() > CLIP_BUFFER_LIMIT) std::abort();
    now += step;
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return 0;
}
