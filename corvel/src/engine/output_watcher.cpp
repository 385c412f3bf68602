#include "engine/output_watcher.h"

#include <fstream>
#include <string>
#include <system_error>

#include "engine/connection_markers.h"
#include "common/utf8.h"
#include "engine/output_text.h"
#include "platform/program_files.h"

namespace corvel::shell {
namespace {

void take_line(std::string_view raw, std::ofstream& log, std::atomic<bool>& connected) {
  const std::string line = lossy_utf8(without_carriage_return(raw));
  if (auto change = connection_change(line)) connected.store(*change);
  if (log.is_open() && !line.starts_with(PASSWORD_LINE_PREFIX)) {
    log << line << '\n';
    log.flush();
    log.clear();  // a failed write loses that line only
  }
}

}  // namespace

std::filesystem::path engine_log_path() {
  const std::filesystem::path base = app_data_folder().value_or(std::filesystem::path("."));
  return base / "Corvel" / "engine.log";
}

void watch_engine_output(const std::filesystem::path& log_path, std::unique_ptr<OutputPipe> output,
                         std::shared_ptr<std::atomic<bool>> connected) {
  std::error_code ignored;
  std::filesystem::create_directories(log_path.parent_path(), ignored);
  std::ofstream log(log_path, std::ios::binary | std::ios::trunc);

  std::string pending;
  char buffer[OUTPUT_BUFFER_SIZE];
  for (;;) {
    auto got = output->read(buffer, sizeof buffer);
    if (!got || *got == 0) break;
    pending.append(buffer, *got);
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      take_line(std::string_view(pending).substr(start, end - start), log, *connected);
    }
    pending.erase(0, start);
  }
  // A last line without its line end is still a line.
  if (!pending.empty()) take_line(pending, log, *connected);
}

}  // namespace corvel::shell
