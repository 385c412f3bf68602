// Whether anything reads the cursor tracker's outputs. Nobody does while no
// viewer is connected, so the tracker rests then instead of asking the
// desktop for the pointer 125 times a second; a reader that finds it resting
// wakes it and waits for one fresh sample, so what it reads is never older
// than while the tracker runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace corvel {

class CursorDemand {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  // The tracker rests once nothing has read for this long.
  static constexpr Clock::duration REST_AFTER = std::chrono::seconds(2);
  // The longest a reader waits for a fresh sample (one pointer query takes far less).
  static constexpr Clock::duration FRESH_WAIT = std::chrono::milliseconds(100);

  explicit CursorDemand(Now now = Clock::now);
  CursorDemand(const CursorDemand&) = delete;
  CursorDemand& operator=(const CursorDemand&) = delete;

  // Readers, before reading the outputs.
  // Blocks (up to FRESH_WAIT) while a woken tracker takes its fresh sample.
  void await_fresh();
  // The same without blocking, for readers on timers: false while the fresh
  // sample is still to come; `pending` carries the wait from call to call.
  struct Pending {
    std::uint64_t after = 0;
    Clock::time_point since;
  };
  bool poll_fresh(std::optional<Pending>& pending);

  // The tracker: after each sample.
  void sampled();
  // The tracker: returns at once while something read within REST_AFTER;
  // otherwise the outputs count as stale and this waits for a reader.
  void rest_while_unused();
  // Whether the tracker rests (its outputs may be old).
  bool resting();

 private:
  // With the mutex held: notes a read; the sample count to wait past when
  // the outputs are stale.
  std::optional<std::uint64_t> note_use();
  bool used_recently() const;

  const Now now_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Clock::time_point> last_use_;
  std::uint64_t samples_ = 0;
  bool stale_ = false;  // the tracker rests: the outputs may be old
};

}  // namespace corvel
