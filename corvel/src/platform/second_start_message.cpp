#include "platform/second_start_message.h"

#include <utility>

namespace corvel::shell {

std::string encode_second_start(const SecondStart& start) {
  std::string message = start.working_folder;
  message.push_back('\0');
  for (const std::string& arg : start.args) {
    message += arg;
    message.push_back('\0');
  }
  return message;
}

SecondStart decode_second_start(const std::string& message) {
  SecondStart start;
  std::size_t at = 0;
  bool first = true;
  while (at < message.size()) {
    std::size_t end = message.find('\0', at);
    if (end == std::string::npos) end = message.size();
    std::string part = message.substr(at, end - at);
    if (first) {
      start.working_folder = std::move(part);
      first = false;
    } else {
      start.args.push_back(std::move(part));
    }
    at = end + 1;
  }
  return start;
}

}  // namespace corvel::shell
