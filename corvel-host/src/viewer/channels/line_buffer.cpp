#include "viewer/channels/line_buffer.h"

#include "common/utf8.h"

namespace corvel {

std::vector<std::string> take_buffered_lines(std::string& buffer, std::string_view message,
                                             std::size_t limit) {
  std::vector<std::string> lines;
  if (!is_valid_utf8(message)) return lines;
  buffer.append(message);
  if (buffer.size() > limit) {
    buffer.clear();
    return lines;
  }
  std::size_t start = 0;
  for (std::size_t lf = buffer.find('\n'); lf != std::string::npos; lf = buffer.find('\n', start)) {
    std::size_t end = lf + 1;
    while (end > start && (buffer[end - 1] == '\r' || buffer[end - 1] == '\n')) --end;
    lines.emplace_back(buffer, start, end - start);
    start = lf + 1;
  }
  buffer.erase(0, start);
  return lines;
}

}  // namespace corvel
