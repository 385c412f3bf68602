#include <windows.h>
#include <dpapi.h>

#include "platform/data_protection.h"

namespace corvel {
namespace {

std::optional<std::vector<std::uint8_t>> copy_and_free(DATA_BLOB& out) {
  std::vector<std::uint8_t> bytes(out.pbData, out.pbData + out.cbData);
  LocalFree(out.pbData);
  return bytes;
}

class DpapiProtection final : public DataProtection {
 public:
  std::optional<std::vector<std::uint8_t>> protect(const std::vector<std::uint8_t>& plain) override {
    DATA_BLOB in{static_cast<DWORD>(plain.size()), const_cast<BYTE*>(plain.data())};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out)) return std::nullopt;
    return copy_and_free(out);
  }

  std::optional<std::vector<std::uint8_t>> unprotect(const std::vector<std::uint8_t>& blob) override {
    DATA_BLOB in{static_cast<DWORD>(blob.size()), const_cast<BYTE*>(blob.data())};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out)) return std::nullopt;
    return copy_and_free(out);
  }
};

}  // namespace

std::unique_ptr<DataProtection> DataProtection::create() { return std::make_unique<DpapiProtection>(); }

}  // namespace corvel
