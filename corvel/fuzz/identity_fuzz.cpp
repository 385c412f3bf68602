// Feeds arbitrary engine output to the identity reader: an identity it
// reads must write back to a line that reads as the same identity.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/identity.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view output(reinterpret_cast<const char*>(data), size);
  const auto identity = corvel::shell::parse_identity(output);
  if (!identity) {
    if (identity.error().message.empty()) std::abort();
    return 0;
  }
  const auto again = corvel::shell::parse_identity(corvel::shell::identity_json(*identity));
  if (!again || *again != *identity) std::abort();
  return 0;
}
