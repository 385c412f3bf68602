// The one UTF-8 codec: strict and lossy decoding, encoding, and UTF-16.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvel {

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// One step of decoding: the code point at a position, or none for an
// ill-formed part, and how many bytes the step took (the whole sequence, or
// the maximal ill-formed subpart, so each one becomes one U+FFFD).
struct Utf8Step {
  std::optional<char32_t> code_point;
  std::size_t length;
};

// Decodes at `at` (< text.size()) with the limits of well-formed UTF-8:
// no overlong forms, no surrogates, nothing above U+10FFFF.
Utf8Step decode_utf8_at(std::string_view text, std::size_t at);

// The code points of `text`, or none when it is not well-formed UTF-8.
std::optional<std::u32string> decode_utf8(std::string_view text);

bool is_valid_utf8(std::string_view bytes);

// The code points of `text` with each maximal ill-formed subpart as U+FFFD.
std::u32string decode_utf8_lossy(std::string_view text);

// `bytes` as well-formed UTF-8, each maximal ill-formed subpart as U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Surrogates and values above U+10FFFF are written as U+FFFD.
void append_utf8(std::string& out, char32_t code_point);
std::string encode_utf8(std::u32string_view text);

// Malformed UTF-8 becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::u16string_view units);
// A block of 16-bit units read up to its first 0 unit, never past its end
// (an odd last byte is ignored), as UTF-8.
std::string utf16_block_to_utf8(const void* block, std::size_t bytes);

}  // namespace corvel
