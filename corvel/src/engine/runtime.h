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
#include <boost/asio/post.hpp>
#include <exception>
#include <memory>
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
  // its text. The work is owned by shared state until its answer has been
  // handed back, not by a temporary of the caller's co_await expression
  // (GCC 12 destroys those while the coroutine is suspended).
  template <class T>
  asio::awaitable<Result<T>> run_blocking(std::function<Result<T>()> work) {
    auto job = std::make_shared<std::function<Result<T>()>>(std::move(work));
    auto initiate = [this](auto handler, std::shared_ptr<std::function<Result<T>()>> owned) {
      asio::post(blocking_, [handler = std::move(handler), owned = std::move(owned)]() mutable {
        Result<T> answer = guarded(*owned);
        auto back = asio::get_associated_executor(handler);
        asio::post(back, [handler = std::move(handler), answer = std::move(answer)]() mutable {
          std::move(handler)(std::move(answer));
        });
      });
    };
    Result<T> answer = co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(Result<T>)>(
        initiate, asio::use_awaitable, job);
    co_return answer;
  }

 private:
  template <class T>
  static Result<T> guarded(const std::function<Result<T>()>& work) {
    try {
      return work();
    } catch (const std::exception& error) {
      return fail(error.what());
    } catch (...) {
      return fail("blocking work ended abnormally");
    }
  }

  asio::thread_pool workers_;
  asio::thread_pool blocking_;
};

}  // namespace corvel::shell
