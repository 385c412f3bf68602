// Asio's TLS functions, compiled once (see asio_impl.cpp); a file of its own
// so that a program without TLS links no OpenSSL for it.
#include <utility>

#include <boost/asio/ssl/impl/src.hpp>
