#include "core/autostart.h"

#include "common/own_path.h"
#include "platform/run_entry.h"

namespace corvel {

std::string run_value_data(std::string_view executable_path) {
  constexpr std::string_view LONG_PATH_PREFIX = "\\\\?\\";
  std::string path;
  std::string_view rest = executable_path;
  for (auto at = rest.find(LONG_PATH_PREFIX); at != std::string_view::npos;
       at = rest.find(LONG_PATH_PREFIX)) {
    path.append(rest.substr(0, at));
    rest.remove_prefix(at + LONG_PATH_PREFIX.size());
  }
  path.append(rest);
  return "\"" + path + "\" --autostart";
}

bool autostart_enabled() { return RunEntry::create()->exists(); }

Result<void> update_run_value(bool on) {
  auto entry = RunEntry::create();
  if (on) return entry->write(run_value_data(own_executable_path_text()));
  return entry->remove();
}

}  // namespace corvel
