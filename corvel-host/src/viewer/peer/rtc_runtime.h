// The asynchronous runtime of the WebRTC side: an io_context run by a pool
// of worker threads, plus a separate pool for blocking calls.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "async/asio.h"
#include "platform/error.h"

namespace corvel {

class RtcRuntime {
 public:
  // One worker per hardware thread, counting the one that calls run().
  static std::size_t default_worker_count();
  static Result<std::unique_ptr<RtcRuntime>> create(std::size_t worker_count = default_worker_count());

  ~RtcRuntime();  // stops the runtime and joins its threads
  RtcRuntime(const RtcRuntime&) = delete;
  RtcRuntime& operator=(const RtcRuntime&) = delete;

  asio::io_context& io() { return io_; }
  // For calls that block (the clipboard, for instance), off the workers.
  asio::thread_pool& blocking_pool() { return blocking_; }

  // The calling thread works for the runtime until stop().
  void run();
  void stop();
  // Makes this the runtime that current_rtc_runtime() gives.
  void make_current();

 private:
  RtcRuntime() = default;

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
  asio::thread_pool blocking_;
  std::vector<std::thread> workers_;
};

// The runtime that rtc_runtime_thread built, for code started from the
// WebRTC stack's own threads; none before it is built.
RtcRuntime* current_rtc_runtime();

// Where blocking calls go: the current runtime's blocking pool, or before
// there is one a small pool of the viewer code's own.
asio::any_io_executor default_blocking_executor();

// A pool of `count` threads named `name` that runs until the process ends.
// An exception that leaves a handler there ends that thread, with its line
// on standard error, never the process.
asio::any_io_executor lasting_pool(const std::string& name, std::size_t count);

// Threads that close peer connections (up to a second of channel drain, then
// the stack's teardown), so no close holds a thread that serves connections.
inline constexpr std::size_t PEER_CLOSE_THREADS = 2;
asio::any_io_executor default_close_executor();

}  // namespace corvel
