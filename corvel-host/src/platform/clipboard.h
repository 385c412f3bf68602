// The system clipboard's Unicode text, one exclusive session at a time.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvel {

// Why a write left the clipboard without the text. `refusal` holds the
// system's description when the clipboard refused the data block; it is
// empty for the quiet failures (emptying, allocating).
struct ClipboardWriteError {
  std::string refusal;
};

class ClipboardAccess {
 public:
  virtual ~ClipboardAccess() = default;

  // The clipboard of this desktop session; never fails (a missing desktop
  // shows up as failed opens).
  static std::unique_ptr<ClipboardAccess> create();

  // One try to open the clipboard for this thread: false when another
  // program holds it or the desktop is unreachable (temporary, retry).
  virtual bool try_open() = 0;
  // Closes what try_open opened; a failure is ignored.
  virtual void close() = 0;

  // While open: the Unicode text as UTF-8 (possibly empty); none when the
  // clipboard holds no text or the data cannot be read.
  virtual std::optional<std::string> read_text() = 0;
  // While open: replaces the whole clipboard content by the text.
  virtual std::expected<void, ClipboardWriteError> write_text(std::string_view utf8) = 0;

  // A number that changes whenever the clipboard's content changes
  // (no open needed); never fails.
  virtual std::uint32_t sequence_number() = 0;
};

}  // namespace corvel
