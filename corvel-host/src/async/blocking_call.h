// Running a call that blocks (the clipboard's) on the runtime's blocking
// threads and awaiting it, so the connection's own executor never waits.
#pragma once

#include <optional>
#include <type_traits>
#include <utility>

#include "async/asio.h"
#include "async/completion.h"

namespace corvel {

// The call's value, or none when the call failed (threw).
template <class F>
asio::awaitable<std::optional<std::invoke_result_t<F&>>> run_blocking(asio::any_io_executor blocking, F f) {
  using T = std::optional<std::invoke_result_t<F&>>;
  auto waiting = await_completion<T>([blocking, f = std::move(f)](std::function<void(T)> done) mutable {
    asio::post(blocking, [f = std::move(f), done = std::move(done)]() mutable {
      T value;
      try {
        value.emplace(f());
      } catch (...) {
        value.reset();
      }
      done(std::move(value));
    });
  });
  T result = co_await std::move(waiting);
  co_return result;
}

}  // namespace corvel
