// Beast's own functions, compiled once here instead of in every user
// (BOOST_BEAST_SEPARATE_COMPILATION, set by the corvel_asio library).
#include <utility>

#include <boost/beast/src.hpp>
