// Reading, writing and watching the clipboard text, with the host's own
// writes remembered so the sync does not send them straight back.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "handover/clip_echo_state.h"
#include "platform/clipboard.h"

namespace corvel {

inline constexpr std::size_t CLIP_TEXT_MAX_BYTES = 12'000;
inline constexpr int CLIP_OPEN_ATTEMPTS = 50;
inline constexpr std::chrono::milliseconds CLIP_ECHO_WINDOW{1500};

// djb2 over the UTF-8 bytes, wrapping at 32 bits.
std::uint32_t clip_text_hash(std::string_view text);

// Pause after failed open try i: 8, 9, 10, 11, 12, 8, ... ms.
std::chrono::milliseconds clip_open_pause(int attempt);

std::string clip_set_rejected_line(std::size_t bytes);
std::string clip_set_refused_line(std::string_view description);

// Read when the time is needed: after the opens have waited, not before.
using ClipClock = std::function<ClipEchoState::Clock::time_point()>;

struct ClipPollResult {
  enum class Kind { Unchanged, NoText, Text };
  Kind kind = Kind::Unchanged;
  std::string text;  // only for Text

  static ClipPollResult unchanged() { return {}; }
  static ClipPollResult no_text() { return {Kind::NoText, {}}; }
  static ClipPollResult changed_to(std::string text) { return {Kind::Text, std::move(text)}; }
  bool operator==(const ClipPollResult&) const = default;
};

// Keeps the clipboard open for one scope and closes it exactly once.
class ClipboardGuard {
 public:
  explicit ClipboardGuard(ClipboardAccess& clipboard) : clipboard_(&clipboard) {}
  ClipboardGuard(ClipboardGuard&& other) noexcept : clipboard_(std::exchange(other.clipboard_, nullptr)) {}
  ClipboardGuard(const ClipboardGuard&) = delete;
  ClipboardGuard& operator=(const ClipboardGuard&) = delete;
  ClipboardGuard& operator=(ClipboardGuard&&) = delete;
  ~ClipboardGuard() {
    if (clipboard_ != nullptr) clipboard_->close();
  }

 private:
  ClipboardAccess* clipboard_;
};

// Up to CLIP_OPEN_ATTEMPTS tries with their pauses; none after the last.
std::optional<ClipboardGuard> open_clipboard(ClipboardAccess& clipboard);

// The engine's clipboard, made on first use and kept until the process ends.
ClipboardAccess& system_clipboard();

// The text on the clipboard; none when there is none, it is empty, or the
// clipboard stayed busy.
std::optional<std::string> clipboard_get_text(ClipboardAccess& clipboard = system_clipboard());

// Puts the text on the clipboard and records it in `echo`; true when it is
// there. A text over CLIP_TEXT_MAX_BYTES is refused with a line on
// standard error and the clipboard is left as it was.
bool clipboard_set_text(ClipboardAccess& clipboard, std::string_view text, ClipEchoState& echo,
                        const ClipClock& now);
bool clipboard_set_text(std::string_view text, ClipEchoState& echo);

// What changed since `last_sequence` (which it updates); the host's own
// write seen within CLIP_ECHO_WINDOW counts as unchanged.
ClipPollResult clipboard_poll(ClipboardAccess& clipboard, ClipEchoState& echo, std::uint32_t& last_sequence,
                              const ClipClock& now);
ClipPollResult clipboard_poll(ClipEchoState& echo, std::uint32_t& last_sequence);

// Puts the text on the clipboard with a record of its own, so the write
// suppresses nothing (the tray's copy items); the result is ignored.
void clipboard_copy_unrecorded(std::string_view text);

}  // namespace corvel
