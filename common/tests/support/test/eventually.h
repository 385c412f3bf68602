// Polls a condition until it holds or a time limit passes.
#pragma once

#include <chrono>
#include <functional>

namespace corvel::test {

// True as soon as `condition` holds; it is asked every `step` and once more when `limit` has passed,
// so a condition met at the very end still counts.
bool eventually(const std::function<bool()>& condition,
                std::chrono::steady_clock::duration limit = std::chrono::seconds(10),
                std::chrono::steady_clock::duration step = std::chrono::milliseconds(5));

}  // namespace corvel::test
