#include <tbb/parallel_for.h>

#include "platform/parallel_rows.h"

namespace corvel {

void parallel_rows(std::size_t rows, const std::function<void(std::size_t)>& body) {
  tbb::parallel_for(std::size_t{0}, rows, [&](std::size_t row) { body(row); });
}

}  // namespace corvel
