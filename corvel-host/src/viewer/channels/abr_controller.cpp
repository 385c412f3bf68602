#include "viewer/channels/abr_controller.h"

#include <algorithm>
#include <cstdio>

namespace corvel {

std::string_view abr_reason_word(AbrReason reason) {
  switch (reason) {
    case AbrReason::Cooldown: return "cooldown";
    case AbrReason::Drain: return "drain";
    case AbrReason::Calm: return "calm";
    case AbrReason::Converged: return "converged";
    case AbrReason::Up: return "up";
    case AbrReason::DownBuf: return "down(buf)";
    case AbrReason::DownShed: return "down(shed)";
    case AbrReason::Starve: return "starve";
    case AbrReason::DownDeep: return "down(deep)";
  }
  return "calm";
}

std::string abr_status_line(const AbrDecision& d) {
  const std::string reason(abr_reason_word(d.reason));
  char line[256];
  const int n = std::snprintf(
      line, sizeof line, "abr %-11s buf=%7llu ewma=%7.0f shed/s=%4.1f streak=%u cd=%u bad=%u %5u -> %5u kbps",
      reason.c_str(), static_cast<unsigned long long>(d.raw), d.ewma, d.rate, d.streak, d.cooldown,
      d.bad / 1000, d.target / 1000, d.new_target / 1000);
  return std::string(line, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof line) - 1)));
}

std::chrono::steady_clock::time_point next_abr_deadline(std::chrono::steady_clock::time_point deadline,
                                                        std::chrono::steady_clock::time_point now,
                                                        std::chrono::steady_clock::duration period) {
  auto next = deadline + period;
  if (next <= now) next += ((now - next) / period + 1) * period;
  return next;
}

AbrController::AbrController(std::chrono::steady_clock::time_point start,
                             std::shared_ptr<std::atomic<std::uint32_t>> target_bitrate,
                             std::shared_ptr<std::atomic<std::uint32_t>> shed_counter)
    : target_bitrate_(std::move(target_bitrate)), shed_counter_(std::move(shed_counter)) {
  state_.last = start;
}

AbrTickResult AbrController::tick(std::chrono::steady_clock::time_point now, DataChannel& video) {
  if (video.gone()) return {AbrTickResult::Kind::Ended, {}};
  AbrState& s = state_;

  const auto elapsed = now - s.last;
  s.last = now;
  if (elapsed < ABR_MIN_TICK_SPACING) {
    shed_counter_->store(0);  // too short to measure a rate over: what it counted is dropped
    return {};
  }
  const bool long_gap = elapsed > ABR_LONG_GAP;
  const double dt = std::max(std::chrono::duration<double>(elapsed).count(), ABR_MIN_DT_SECONDS);

  const std::uint64_t raw = video.buffered_amount();
  const auto raw_d = static_cast<double>(raw);
  s.ewma = long_gap || s.ewma == 0.0 ? raw_d : ABR_EWMA_NEW_WEIGHT * raw_d + ABR_EWMA_OLD_WEIGHT * s.ewma;

  const std::uint32_t shed = shed_counter_->exchange(0);
  double rate = 0.0;
  if (s.warmup > 0) {
    --s.warmup;
  } else {
    rate = static_cast<double>(shed) / dt;
  }

  const std::uint32_t t = target_bitrate_->load();
  const bool deep = raw > ABR_DEEP_BYTES;
  const bool severe = deep || rate >= ABR_SHED_RATE_LIMIT;
  if (raw > ABR_CONGESTION_ON_BYTES || severe) {
    s.congested = true;
  } else if (raw < ABR_CONGESTION_OFF_BYTES && rate < ABR_SHED_RATE_LIMIT) {
    s.congested = false;
  }

  std::uint32_t next = t;
  const AbrReason reason = decide(deep, severe, t, next);

  if (next != t) {
    // The connection may have gone while this tick ran: a closed viewer's
    // controller must not steer the others' stream.
    if (video.gone()) return {AbrTickResult::Kind::Ended, {}};
    target_bitrate_->store(next);
  }
  return {AbrTickResult::Kind::Decided,
          AbrDecision{reason, raw, s.ewma, rate, s.streak, s.cooldown, s.bad, t, next}};
}

AbrReason AbrController::decide(bool deep, bool severe, std::uint32_t t, std::uint32_t& next) {
  AbrState& s = state_;
  next = t;

  if (!deep && s.cooldown > 0) {
    --s.cooldown;
    s.streak = 0;
    s.calm = s.congested ? 0 : s.calm + 1;
    return AbrReason::Cooldown;
  }

  if (s.congested) {
    s.streak = 0;
    s.cooldown = ABR_COOLDOWN_TICKS;
    s.calm = 0;
    // Divisions first, so no 32-bit value overflows.
    const std::uint32_t k = severe ? (t / 3) * 2 : (t / 4) * 3;
    const AbrReason down = deep ? AbrReason::DownDeep : severe ? AbrReason::DownShed : AbrReason::DownBuf;
    if (t > ABR_FLOOR) {
      s.bad = t;
      s.starve = 0;
      next = std::max(k, ABR_FLOOR);
      return down;
    }
    if (t == ABR_FLOOR) {
      ++s.starve;
      if (s.starve < ABR_STARVE_COUNT) {
        next = ABR_FLOOR;
        return severe ? AbrReason::DownShed : AbrReason::DownBuf;
      }
      s.bad = ABR_FLOOR;
      next = ABR_STARVE_RATE;
      return AbrReason::Starve;
    }
    // Below the floor only after a starve step: back up to the floor.
    s.starve = 0;
    next = ABR_FLOOR;
    return down;
  }

  s.starve = 0;
  ++s.calm;
  if (s.calm % ABR_RECOVERY_TICKS == 0 && s.bad < ABR_MAX) s.bad = std::min(s.bad + s.bad / 8, ABR_MAX);
  const std::uint32_t limit = (s.bad / 16) * 15;
  if (s.ewma >= ABR_DRAINED_BYTES) {
    s.streak = 0;
    return AbrReason::Drain;
  }
  ++s.streak;
  if (static_cast<std::uint64_t>(t) + ABR_STEP_UP > limit) {
    s.streak = 0;
    return AbrReason::Converged;
  }
  if (s.streak >= ABR_UP_STREAK) {
    next = t + ABR_STEP_UP;
    s.streak = ABR_UP_STREAK - 1;
    return AbrReason::Up;
  }
  return AbrReason::Calm;
}

}  // namespace corvel
