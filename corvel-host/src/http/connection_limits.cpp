#include "http/connection_limits.h"

#include <utility>

namespace corvel {

ConnectionLimits::Slot::Slot(std::shared_ptr<Counts> counts, std::string address)
    : counts_(std::move(counts)), address_(std::move(address)) {}

ConnectionLimits::Slot::~Slot() {
  if (!counts_) return;  // moved from
  std::lock_guard lock(counts_->mutex);
  --counts_->in_all;
  const auto at = counts_->per_address.find(address_);
  if (--at->second == 0) counts_->per_address.erase(at);
}

ConnectionLimits::ConnectionLimits(std::size_t per_address, std::size_t in_all)
    : per_address_limit_(per_address), in_all_limit_(in_all) {}

std::optional<ConnectionLimits::Slot> ConnectionLimits::admit(const std::string& address) {
  std::lock_guard lock(counts_->mutex);
  if (counts_->in_all >= in_all_limit_) return std::nullopt;
  std::size_t& from_address = counts_->per_address[address];
  if (from_address >= per_address_limit_) return std::nullopt;
  ++from_address;
  ++counts_->in_all;
  return Slot(counts_, address);
}

}  // namespace corvel
