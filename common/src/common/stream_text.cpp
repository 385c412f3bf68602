#include "common/stream_text.h"

#include <cstddef>

namespace corvel {

// Block reads: the character-iterator form makes GCC's -O2 inliner report
// null dereferences inside the stream buffer.
std::string read_rest(std::istream& in) {
  std::string text;
  char block[4096];
  while (in.read(block, sizeof(block)) || in.gcount() > 0) {
    text.append(block, static_cast<std::size_t>(in.gcount()));
  }
  return text;
}

}  // namespace corvel
