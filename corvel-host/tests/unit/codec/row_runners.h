// Row runners for the codec tests, which reach no system pool.
#pragma once

#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace corvel::test {

// Four threads taking rows in turn, last row first: results that depend on
// the order of rows, or that race, show up.
inline void threaded_rows(std::size_t rows, const std::function<void(std::size_t)>& body) {
  constexpr std::size_t THREADS = 4;
  std::vector<std::jthread> workers;
  for (std::size_t t = 0; t < THREADS; ++t) {
    workers.emplace_back([&, t] {
      for (std::size_t i = t; i < rows; i += THREADS) body(rows - 1 - i);
    });
  }
}

}  // namespace corvel::test
