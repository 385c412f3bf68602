#include "test/eventually.h"

#include <thread>

namespace corvel::test {

bool eventually(const std::function<bool()>& condition, std::chrono::steady_clock::duration limit,
                std::chrono::steady_clock::duration step) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(step);
  }
  return condition();
}

}  // namespace corvel::test
