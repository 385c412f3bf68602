// Asio's own functions, compiled once here instead of inline in every file
// that includes Asio (BOOST_ASIO_SEPARATE_COMPILATION, set for every user by
// the corvel_asio library). Boost 1.74's awaitable.hpp needs <utility> first.
// Optimised, GCC's inliner reports null dereferences wholly inside Asio's
// scheduler, as it does wherever Asio is compiled.
#include <utility>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <boost/asio/impl/src.hpp>
#pragma GCC diagnostic pop
