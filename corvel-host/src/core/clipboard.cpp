#include "core/clipboard.h"

#include <thread>

#include "core/output.h"

namespace corvel {

std::uint32_t clip_text_hash(std::string_view text) {
  std::uint32_t h = 5381;
  for (char c : text) h = h * 33U + static_cast<unsigned char>(c);
  return h;
}

std::chrono::milliseconds clip_open_pause(int attempt) { return std::chrono::milliseconds(8 + attempt % 5); }

std::string clip_set_rejected_line(std::size_t bytes) {
  return "clip: set rejected (" + std::to_string(bytes) + " B > cap)";
}

std::string clip_set_refused_line(std::string_view description) {
  return "clip: SetClipboardData failed: " + std::string(description);
}

std::optional<ClipboardGuard> open_clipboard(ClipboardAccess& clipboard) {
  for (int attempt = 0; attempt < CLIP_OPEN_ATTEMPTS; ++attempt) {
    if (clipboard.try_open()) return ClipboardGuard(clipboard);
    std::this_thread::sleep_for(clip_open_pause(attempt));
  }
  return std::nullopt;
}

ClipboardAccess& system_clipboard() {
  // Never destroyed: other threads may still be using it while the process exits.
  static ClipboardAccess* const clipboard = ClipboardAccess::create().release();
  return *clipboard;
}

std::optional<std::string> clipboard_get_text(ClipboardAccess& clipboard) {
  std::optional<std::string> text;
  {
    auto guard = open_clipboard(clipboard);
    if (!guard) return std::nullopt;
    text = clipboard.read_text();
  }
  if (!text || text->empty()) return std::nullopt;
  return text;
}

bool clipboard_set_text(ClipboardAccess& clipboard, std::string_view text, ClipEchoState& echo,
                        const ClipClock& now) {
  if (text.size() > CLIP_TEXT_MAX_BYTES) {
    print_error_line(clip_set_rejected_line(text.size()));
    return false;
  }
  auto guard = open_clipboard(clipboard);
  if (!guard) return false;
  auto written = clipboard.write_text(text);
  if (!written) {
    if (!written.error().refusal.empty()) print_error_line(clip_set_refused_line(written.error().refusal));
    return false;
  }
  echo.set_hash(clip_text_hash(text));
  echo.set_time(now());
  return true;
}

bool clipboard_set_text(std::string_view text, ClipEchoState& echo) {
  return clipboard_set_text(system_clipboard(), text, echo, ClipEchoState::Clock::now);
}

ClipPollResult clipboard_poll(ClipboardAccess& clipboard, ClipEchoState& echo, std::uint32_t& last_sequence,
                              const ClipClock& now) {
  std::uint32_t sequence = clipboard.sequence_number();
  if (sequence == last_sequence) return ClipPollResult::unchanged();
  last_sequence = sequence;
  auto text = clipboard_get_text(clipboard);
  if (!text) return ClipPollResult::no_text();
  if (clip_text_hash(*text) == echo.hash() && now() - echo.time() < CLIP_ECHO_WINDOW) {
    return ClipPollResult::unchanged();
  }
  return ClipPollResult::changed_to(std::move(*text));
}

ClipPollResult clipboard_poll(ClipEchoState& echo, std::uint32_t& last_sequence) {
  return clipboard_poll(system_clipboard(), echo, last_sequence, ClipEchoState::Clock::now);
}

void clipboard_copy_unrecorded(std::string_view text) {
  ClipEchoState fresh;
  (void)clipboard_set_text(text, fresh);
}

}  // namespace corvel
