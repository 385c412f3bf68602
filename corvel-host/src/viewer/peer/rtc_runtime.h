// The asynchronous runtime of the WebRTC side: an io_context run by worker
// threads, threads for blocking calls and threads that close peer
// connections, each as many as it is given. Its threads end with it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "async/asio.h"
#include "platform/error.h"

namespace corvel {

struct RtcRuntimeSizes {
  std::size_t workers = 1;  // counting the thread that calls run()
  std::size_t blocking_threads = 1;
  std::size_t close_threads = 1;
};

class RtcRuntime {
 public:
  static Result<std::unique_ptr<RtcRuntime>> create(const RtcRuntimeSizes& sizes);

  ~RtcRuntime();  // stops the runtime and joins its threads
  RtcRuntime(const RtcRuntime&) = delete;
  RtcRuntime& operator=(const RtcRuntime&) = delete;

  // The signaling session and every connection's handlers and tasks.
  asio::io_context& io() { return workers_.io; }
  // For calls that block (the clipboard, for instance), off the workers.
  asio::any_io_executor blocking_executor() { return blocking_.io.get_executor(); }
  // Closing peer connections (up to a second of channel drain, then the
  // stack's teardown), so no close holds a thread that serves connections.
  asio::any_io_executor close_executor() { return closers_.io.get_executor(); }

  // The calling thread works for the runtime until stop().
  void run();
  void stop();

 private:
  // Named threads running one io_context. An exception that leaves a
  // handler ends that thread, with its line on standard error, never the process.
  struct Threads {
    void start(const std::string& name, std::size_t count);
    void join();
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
    std::vector<std::thread> threads;
  };

  RtcRuntime() = default;

  Threads workers_;
  Threads blocking_;
  Threads closers_;
};

}  // namespace corvel
