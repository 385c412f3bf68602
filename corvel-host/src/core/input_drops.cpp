#include "core/input_drops.h"

namespace corvel {

std::optional<std::string> InputDrops::count(Clock::time_point now) {
  ++total_;
  if (last_report_ && now - *last_report_ < REPORT_PERIOD) return std::nullopt;
  last_report_ = now;
  return input_dropped_line(total_);
}

std::string input_dropped_line(std::uint64_t total) {
  return "input channel full: " + std::to_string(total) + " input events dropped so far";
}

}  // namespace corvel
