// Waiting in a coroutine for a completion callback of the WebRTC stack, which
// may run on any thread, at once or later.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "async/asio.h"

namespace corvel {

// Calls `start(done)` and resumes with the value handed to `done`, back on
// the coroutine's executor. A second call of `done` is ignored.
// (Named locals throughout: GCC 12 mishandles non-trivial temporaries that
// live across a co_await.)
template <class T, class Start>
asio::awaitable<T> await_completion(Start start) {
  auto executor = co_await asio::this_coro::executor;
  auto initiation = [executor, start = std::move(start)](auto handler) mutable {
    using Handler = decltype(handler);
    auto slot = std::make_shared<std::optional<Handler>>(std::move(handler));
    auto once = std::make_shared<std::atomic<bool>>(false);
    start(std::function<void(T)>([executor, slot, once](T value) {
      if (once->exchange(true)) return;
      asio::post(executor, [slot, value = std::move(value)]() mutable {
        auto h = std::move(**slot);
        slot->reset();
        std::move(h)(std::move(value));
      });
    }));
  };
  T value = co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(T)>(std::move(initiation),
                                                                                   asio::use_awaitable);
  co_return value;
}

// A flag set from any thread and awaited on one executor.
class OneShotEvent {
 public:
  explicit OneShotEvent(asio::any_io_executor executor) : state_(std::make_shared<State>(executor)) {}

  // Callable from any thread; the first value counts.
  std::function<void(bool)> setter() const {
    return [state = state_](bool value) {
      asio::post(state->timer.get_executor(), [state, value] {
        if (state->value) return;
        state->value = value;
        state->timer.cancel();
      });
    };
  }

  // Must run on the executor given at construction.
  asio::awaitable<bool> wait() {
    while (!state_->value) {
      state_->timer.expires_at(asio::steady_timer::time_point::max());
      boost::system::error_code ec;
      co_await state_->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    co_return *state_->value;
  }

 private:
  struct State {
    explicit State(asio::any_io_executor executor) : timer(executor) {}
    asio::steady_timer timer;
    std::optional<bool> value;
  };
  std::shared_ptr<State> state_;
};

}  // namespace corvel
