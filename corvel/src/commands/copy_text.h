// Putting a text on the clipboard, waiting a little while another program holds it.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "common/error.h"
#include "platform/clipboard_writer.h"

namespace corvel::shell {

inline constexpr int CLIPBOARD_OPEN_ATTEMPTS = 6;
inline constexpr std::chrono::milliseconds CLIPBOARD_RETRY_PAUSE{5};
inline constexpr const char* CLIPBOARD_HELD_ERROR =
    "The native clipboard is not accessible due to being held by another party.";
inline constexpr const char* CLIPBOARD_WRITE_ERROR =
    "Unknown error while interacting with the clipboard: Could not place the specified text to the clipboard";

using Sleeper = std::function<void(std::chrono::milliseconds)>;

// Opens the clipboard (at most 6 tries, 5 ms apart), replaces its content by
// `text` and closes it again.
Result<void> copy_text(ClipboardWriter& clipboard, std::string_view text, const Sleeper& sleep);

}  // namespace corvel::shell
