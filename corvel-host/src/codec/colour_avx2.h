// AVX2 forms of the colour-conversion rows: each converts the leading part of
// a row (whole groups of pixels) and returns how many pixels or pairs it did;
// the caller converts the rest. Bit-exact with the plain forms.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvel::avx2 {

// True when the processor runs AVX2 (asked once).
bool available();

std::size_t nv12_y_row(const std::uint8_t* row, std::uint8_t* out, std::size_t width);
std::size_t nv12_uv_row(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* out,
                        std::size_t half_width);
std::size_t i420_y_row(const std::uint8_t* row, std::uint8_t* out, std::size_t width);
std::size_t i420_uv_row(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* out_u,
                        std::uint8_t* out_v, std::size_t half_width);

}  // namespace corvel::avx2
