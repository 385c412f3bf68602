// The process's data-parallel pool, for work split into independent rows.
#pragma once

#include <cstddef>
#include <functional>

namespace corvel {

// Runs body(row) once for every row in [0, rows) on the pool and returns when
// all have finished; the calls may run in any order and at the same time.
void parallel_rows(std::size_t rows, const std::function<void(std::size_t)>& body);

}  // namespace corvel
