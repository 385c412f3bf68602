// How the image loops spread their rows over threads: the caller brings the
// pool, so this layer needs no system of its own.
#pragma once

#include <cstddef>
#include <functional>

namespace corvel {

// Runs body(row) once for every row in [0, rows) and returns when all have
// finished; the calls may run in any order and at the same time.
using RowRunner = void (*)(std::size_t rows, const std::function<void(std::size_t)>& body);

}  // namespace corvel
