// Reads the fingerprint out of arbitrary description text: the value is a
// trimmed piece of one line of the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "viewer/peer/viewer_auth.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view sdp(reinterpret_cast<const char*>(data), size);
  const std::string value = corvel::sdp_fingerprint(sdp);
  if (value.empty()) return 0;
  if (value.find('\n') != std::string::npos || sdp.find(value) == std::string_view::npos) std::abort();
  if (sdp.find("a=fingerprint:") == std::string_view::npos) std::abort();
  return 0;
}
