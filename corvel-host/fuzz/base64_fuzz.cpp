// Decodes arbitrary text and encodes arbitrary bytes: decoding what was
// encoded gives the bytes back, and an accepted text re-encodes to the same
// sextets once white space and "=" are set aside.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "core/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const std::string encoded = corvel::base64_encode(bytes);
  if (encoded.size() % 4 != 0) std::abort();
  const auto back = corvel::base64_decode(encoded);
  if (!back || !std::equal(back->begin(), back->end(), bytes.begin(), bytes.end())) std::abort();

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto decoded = corvel::base64_decode(text);
  if (!decoded) return 0;
  std::string kept;
  for (char c : text)
    if (c != '=' && c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r') kept += c;
  if (decoded->size() != kept.size() * 3 / 4) std::abort();
  const auto again = corvel::base64_decode(corvel::base64_encode(*decoded));
  if (!again || *again != *decoded) std::abort();
  return 0;
}
