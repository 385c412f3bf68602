// Base64 with the standard alphabet; encoding always pads with "=".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvel {

std::string base64_encode(std::span<const std::uint8_t> bytes);
// Skips ASCII white space and every "=" wherever they stand; none when the
// rest is not base64 (a stray character, or one character left over).
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace corvel
