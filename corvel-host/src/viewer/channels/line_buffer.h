// The line buffer of a text channel: messages may split or join lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvel {

// Appends one message's bytes to `buffer` and takes out its complete lines,
// each without the CR and LF characters at its end; the unfinished rest
// stays. Invalid UTF-8 is dropped whole; a buffer grown past `limit` is
// emptied, the message's lines with it.
std::vector<std::string> take_buffered_lines(std::string& buffer, std::string_view message,
                                             std::size_t limit);

}  // namespace corvel
