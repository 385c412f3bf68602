#include <tbb/parallel_for.h>

#include "platform/parallel_rows.h"

#ifdef __SANITIZE_THREAD__
#include <sanitizer/tsan_interface.h>
#endif

namespace corvel {

#ifdef __SANITIZE_THREAD__
// oneTBB hands the rows to its workers and joins them inside its own library,
// which ThreadSanitizer does not see. Both edges are told to it here, so the
// caller's data before the call and the rows' writes after it are ordered
// for the sanitizer as they are for the machine.
void parallel_rows(std::size_t rows, const std::function<void(std::size_t)>& body) {
  char handed_over = 0;
  char joined = 0;
  __tsan_release(&handed_over);
  tbb::parallel_for(std::size_t{0}, rows, [&](std::size_t row) {
    __tsan_acquire(&handed_over);
    body(row);
    __tsan_release(&joined);
  });
  __tsan_acquire(&joined);
}
#else
void parallel_rows(std::size_t rows, const std::function<void(std::size_t)>& body) {
  tbb::parallel_for(std::size_t{0}, rows, [&](std::size_t row) { body(row); });
}
#endif

}  // namespace corvel
