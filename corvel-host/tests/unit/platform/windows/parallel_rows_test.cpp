#include "platform/parallel_rows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "codec/nv12.h"

namespace corvel {
namespace {

TEST(ParallelRows, RunsEveryRowOnceAndReturnsWhenAllAreDone) {
  for (std::size_t rows : {0U, 1U, 7U, 1080U}) {
    std::vector<std::atomic<int>> runs(rows);
    parallel_rows(rows, [&](std::size_t row) { runs[row].fetch_add(1); });
    for (std::size_t row = 0; row < rows; ++row) ASSERT_EQ(runs[row].load(), 1) << row << " of " << rows;
  }
}

TEST(ParallelRows, ConvertsAWholeImageToNv12) {
  const std::size_t w = 64, h = 36;
  std::vector<std::uint8_t> bgra;
  for (std::size_t i = 0; i < w * h; ++i) bgra.insert(bgra.end(), {0, 0, 255, 255});  // red
  std::vector<std::uint8_t> nv12(w * h * 3 / 2, 0);
  bgra_to_nv12(bgra.data(), w, h, nv12.data(), parallel_rows);
  for (std::size_t i = 0; i < w * h; ++i) ASSERT_EQ(nv12[i], 82);
  for (std::size_t i = w * h; i < nv12.size(); i += 2) {
    ASSERT_EQ(nv12[i], 90);
    ASSERT_EQ(nv12[i + 1], 240);
  }
}

}  // namespace
}  // namespace corvel
