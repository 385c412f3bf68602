// Reading the rest of a stream as text.
#pragma once

#include <istream>
#include <string>

namespace corvel {

// Everything from the current position to the end, read in blocks; a read
// error sets the stream's bad bit and ends the text there (no exception).
std::string read_rest(std::istream& in);

}  // namespace corvel
