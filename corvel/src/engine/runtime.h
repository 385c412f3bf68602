// The shell's asynchronous runtime: worker threads for the page's
// asynchronous commands and a separate pool for blocking work. Every Asio
// include of the shell goes through here: Boost 1.74's awaitable.hpp uses
// std::exchange without including <utility>.
#pragma once

#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <functional>
#include <string>

#include "common/error.h"

namespace corvel::shell {

namespace asio = boost::asio;

class ShellRuntime {
 public:
  static constexpr std::size_t WORKER_THREADS = 2;
  static constexpr std::size_t BLOCKING_THREADS = 4;

  ShellRuntime() : workers_(WORKER_THREADS), blocking_(BLOCKING_THREADS) {}
  ~ShellRuntime() { join(); }
  ShellRuntime(const ShellRuntime&) = delete;
  ShellRuntime& operator=(const ShellRuntime&) = delete;

  // Waits until every task and every piece of blocking work has ended.
  void join() {
    workers_.join();
    blocking_.join();
  }

  // Runs `task` on the workers; nobody waits for it.
  void spawn(std::function<asio::awaitable<void>()> task) {
    asio::co_spawn(workers_.get_executor(), std::move(task), asio::detached);
  }

  // Runs `work` on the blocking pool and resumes the caller when it is done,
  // without holding a worker meanwhile. An abnormal end of the work answers
  // its text.
  template <class T>
  asio::awaitable<Result<T>> run_blocking(std::function<Result<T>()> work) {
    try {
      co_return co_await asio::co_spawn(
          blocking_.get_executor(), [work = std::move(work)]() -> asio::awaitable<Result<T>> { co_return work(); },
          asio::use_awaitable);
    } catch (const std::exception& error) {
      co_return fail(error.what());
    }
  }

 private:
  asio::thread_pool workers_;
  asio::thread_pool blocking_;
};

}  // namespace corvel::shell
