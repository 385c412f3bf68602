#include <windows.h>
#include <bcrypt.h>

#include "platform/random.h"

namespace corvel {
namespace {

class BCryptRandomSource final : public RandomSource {
 public:
  Result<void> fill(std::span<std::uint8_t> out) override {
    if (out.empty()) return {};
    NTSTATUS status =
        BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status != 0) return fail("BCryptGenRandom failed");
    return {};
  }
};

}  // namespace

std::unique_ptr<RandomSource> RandomSource::create() { return std::make_unique<BCryptRandomSource>(); }

}  // namespace corvel
