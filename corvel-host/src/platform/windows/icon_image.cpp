#include "platform/windows/icon_image.h"

#include <string>
#include <vector>

#include "common/windows/system_message.h"

namespace corvel {
namespace {

Error last_error(const char* call) {
  return Error{std::string(call) + ": " + system_message(GetLastError())};
}

// One bit per pixel, rows padded to 16 bits as monochrome bitmaps are: set
// (the screen shows through) where the pixel is fully transparent.
std::vector<std::uint8_t> transparency_mask(std::span<const std::uint8_t> rgba, int width, int height) {
  const std::size_t row_bytes = (static_cast<std::size_t>(width) + 15) / 16 * 2;
  std::vector<std::uint8_t> mask(row_bytes * static_cast<std::size_t>(height), 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::size_t pixel =
          static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
      if (rgba[pixel * 4 + 3] == 0) {
        mask[static_cast<std::size_t>(y) * row_bytes + static_cast<std::size_t>(x) / 8] |=
            static_cast<std::uint8_t>(0x80U >> (x % 8));
      }
    }
  }
  return mask;
}

}  // namespace

Result<HICON> icon_from_rgba(std::span<const std::uint8_t> rgba, int width, int height) {
  if (width <= 0 || height <= 0 ||
      rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4U) {
    return fail("image size does not match its bytes");
  }
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = width;
  header.bV5Height = -height;  // rows top to bottom
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP color = CreateDIBSection(screen, reinterpret_cast<const BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                   &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (color == nullptr || bits == nullptr) return std::unexpected(last_error("CreateDIBSection"));
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    out[i] = rgba[i + 2];
    out[i + 1] = rgba[i + 1];
    out[i + 2] = rgba[i];
    out[i + 3] = rgba[i + 3];
  }
  const std::vector<std::uint8_t> mask_bits = transparency_mask(rgba, width, height);
  HBITMAP mask = CreateBitmap(width, height, 1, 1, mask_bits.data());
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmMask = mask;
  info.hbmColor = color;
  HICON icon = mask != nullptr ? CreateIconIndirect(&info) : nullptr;
  Error error = last_error(mask != nullptr ? "CreateIconIndirect" : "CreateBitmap");
  DeleteObject(color);
  if (mask != nullptr) DeleteObject(mask);
  if (icon == nullptr) return std::unexpected(error);
  return icon;
}

}  // namespace corvel
