// clang 14 with libstdc++ 12: <expected> is offered only under full C++20
// concepts, which <variant> must not see (clang 14 lacks conditionally
// trivial destructors). Let only <expected> see them.
#pragma once
#include <optional>
#include <variant>
#undef __cpp_concepts
#define __cpp_concepts 202002L
#include <expected>
#undef __cpp_concepts
#define __cpp_concepts 201907L
