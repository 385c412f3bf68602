// Protection of secrets for the current user only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace corvel {

class DataProtection {
 public:
  virtual ~DataProtection() = default;
  // The protected blob; none when protection is unavailable (permanent for this run).
  virtual std::optional<std::vector<std::uint8_t>> protect(const std::vector<std::uint8_t>& plain) = 0;
  // The plain bytes; none when the blob is not this user's or is damaged.
  virtual std::optional<std::vector<std::uint8_t>> unprotect(const std::vector<std::uint8_t>& blob) = 0;

  static std::unique_ptr<DataProtection> create();
};

}  // namespace corvel
