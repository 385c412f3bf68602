#include "core/output.h"

#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/console.h"

namespace corvel {
namespace {

std::mutex& output_mutex() {
  static std::mutex m;
  return m;
}

void write_line(std::FILE* stream, std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  std::lock_guard lock(output_mutex());
  if (write_console_text(stream, line)) return;
  // A failed write (reader gone) is dropped: the engine keeps running.
  (void)std::fwrite(line.data(), 1, line.size(), stream);
  (void)std::fflush(stream);
}

}  // namespace

void setup_output() {
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);
#endif
  std::setvbuf(stdout, nullptr, _IOLBF, 1 << 16);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
}

void print_line(std::string_view text) { write_line(stdout, text); }
void print_error_line(std::string_view text) { write_line(stderr, text); }

}  // namespace corvel
