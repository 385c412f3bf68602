// How an exception that leaves one connection's handler or task ends that
// connection only: one line on standard error, then the connection's close.
// The thread it happened on, and every other connection, go on.
#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "viewer/channels/ctrl_session.h"

namespace corvel {

// The line on standard error.
std::string connection_error_line(std::string_view what);

// One per connection, copied into each of its handlers and tasks.
class ConnectionEnd {
 public:
  // Ends no connection: only the line (for a task that has none).
  ConnectionEnd() = default;
  explicit ConnectionEnd(std::weak_ptr<CtrlPort> connection) : connection_(std::move(connection)) {}

  // Any thread, any number of times: the line once, then the close (which
  // hands the slow part to the connection's own close threads).
  void operator()(const std::exception_ptr& error) const noexcept;

 private:
  std::weak_ptr<CtrlPort> connection_;
  std::shared_ptr<std::atomic<bool>> reported_ = std::make_shared<std::atomic<bool>>(false);
};

// `f` as a handler that hands an exception leaving it to `end`.
template <class F>
auto guarded(ConnectionEnd end, F f) {
  return [end = std::move(end), f = std::move(f)](auto&&... args) mutable {
    try {
      f(std::forward<decltype(args)>(args)...);
    } catch (...) {
      end(std::current_exception());
    }
  };
}

// The completion of a coroutine spawned for a connection (instead of
// `detached`, which drops the exception and leaves the connection half-served).
inline auto ends_connection_on_exception(ConnectionEnd end) {
  return [end = std::move(end)](const std::exception_ptr& error) {
    if (error) end(error);
  };
}

}  // namespace corvel
