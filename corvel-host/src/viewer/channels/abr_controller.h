// The adaptive bitrate controller's tick rules, without a timer: each tick is
// given its time, so a test can drive the controller on a clock of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "viewer/channels/data_channel.h"

namespace corvel {

inline constexpr std::chrono::milliseconds ABR_TICK{250};
inline constexpr std::chrono::milliseconds ABR_MIN_TICK_SPACING{125};
inline constexpr std::chrono::milliseconds ABR_LONG_GAP{600};
inline constexpr double ABR_MIN_DT_SECONDS = 0.001;
inline constexpr double ABR_EWMA_NEW_WEIGHT = 0.4;
inline constexpr double ABR_EWMA_OLD_WEIGHT = 0.6;
inline constexpr std::uint64_t ABR_DEEP_BYTES = 350'000;
inline constexpr std::uint64_t ABR_CONGESTION_ON_BYTES = 200'000;
inline constexpr std::uint64_t ABR_CONGESTION_OFF_BYTES = 120'000;
inline constexpr double ABR_SHED_RATE_LIMIT = 8.0;
inline constexpr double ABR_DRAINED_BYTES = 75'000.0;
inline constexpr std::uint32_t ABR_FLOOR = 2'000'000;
inline constexpr std::uint32_t ABR_STARVE_RATE = 600'000;
inline constexpr std::uint32_t ABR_MAX = 12'000'000;
inline constexpr std::uint32_t ABR_STEP_UP = 750'000;
inline constexpr std::uint32_t ABR_COOLDOWN_TICKS = 4;
inline constexpr std::uint32_t ABR_WARMUP_TICKS = 4;
inline constexpr std::uint32_t ABR_STARVE_COUNT = 8;
inline constexpr std::uint32_t ABR_RECOVERY_TICKS = 120;
inline constexpr std::uint32_t ABR_UP_STREAK = 4;

enum class AbrReason { Cooldown, Drain, Calm, Converged, Up, DownBuf, DownShed, Starve, DownDeep };

std::string_view abr_reason_word(AbrReason reason);

struct AbrState {
  std::uint32_t streak = 0;
  std::uint32_t cooldown = 0;
  std::uint32_t bad = ABR_MAX;
  std::uint32_t starve = 0;
  std::uint32_t calm = 0;
  std::uint32_t warmup = ABR_WARMUP_TICKS;
  bool congested = false;
  double ewma = 0.0;
  std::chrono::steady_clock::time_point last;
};

// What one processed tick saw and decided, as its status line shows it.
struct AbrDecision {
  AbrReason reason = AbrReason::Calm;
  std::uint64_t raw = 0;
  double ewma = 0.0;
  double rate = 0.0;
  std::uint32_t streak = 0;
  std::uint32_t cooldown = 0;
  std::uint32_t bad = 0;
  std::uint32_t target = 0;  // at the start of the tick
  std::uint32_t new_target = 0;  // decided
};

std::string abr_status_line(const AbrDecision& d);

// The deadline after `deadline` for a timer that skips missed ticks: the
// next one on the original schedule that lies after `now`.
std::chrono::steady_clock::time_point next_abr_deadline(std::chrono::steady_clock::time_point deadline,
                                                        std::chrono::steady_clock::time_point now,
                                                        std::chrono::steady_clock::duration period);

struct AbrTickResult {
  enum class Kind { Skipped, Decided, Ended };
  Kind kind = Kind::Skipped;
  AbrDecision decision;  // for Decided
};

class AbrController {
 public:
  AbrController(std::chrono::steady_clock::time_point start,
                std::shared_ptr<std::atomic<std::uint32_t>> target_bitrate,
                std::shared_ptr<std::atomic<std::uint32_t>> shed_counter);

  // One timer tick at `now`. Ended once the channel's connection is gone:
  // from then on the controller touches neither shared value.
  AbrTickResult tick(std::chrono::steady_clock::time_point now, DataChannel& video);

  const AbrState& state() const { return state_; }

 private:
  AbrReason decide(bool deep, bool severe, std::uint32_t t, std::uint32_t& next);

  AbrState state_;
  std::shared_ptr<std::atomic<std::uint32_t>> target_bitrate_;
  std::shared_ptr<std::atomic<std::uint32_t>> shed_counter_;
};

}  // namespace corvel
