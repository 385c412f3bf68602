#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "platform/random.h"

namespace corvel {
namespace {

class GetRandomSource final : public RandomSource {
 public:
  Result<void> fill(std::span<std::uint8_t> out) override {
    std::size_t done = 0;
    while (done < out.size()) {
      ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(std::string("getrandom: ") + std::strerror(errno));
      }
      done += static_cast<std::size_t>(n);
    }
    return {};
  }
};

}  // namespace

std::unique_ptr<RandomSource> RandomSource::create() { return std::make_unique<GetRandomSource>(); }

}  // namespace corvel
