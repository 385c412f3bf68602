// Events that the full input channel refused: counted, and reported at most
// once a second so that a flood does not flood standard error as well.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace corvel {

class InputDrops {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration REPORT_PERIOD = std::chrono::seconds(1);

  // Counts one drop at `now`; the line to report when none was reported
  // within the last REPORT_PERIOD.
  std::optional<std::string> count(Clock::time_point now);
  std::uint64_t total() const { return total_; }

 private:
  std::uint64_t total_ = 0;
  std::optional<Clock::time_point> last_report_;
};

// The standard-error line of a full input channel.
std::string input_dropped_line(std::uint64_t total);

}  // namespace corvel
