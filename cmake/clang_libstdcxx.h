// Clang 16 over GCC 12's libstdc++: <expected> waits for the C++20 concepts
// level, which clang implements without announcing it, and Asio 1.74 does
// not detect clang's coroutines.
#pragma once
#undef __cpp_concepts
#define __cpp_concepts 202002L
#define BOOST_ASIO_HAS_CO_AWAIT 1
#define BOOST_ASIO_HAS_STD_COROUTINE 1
