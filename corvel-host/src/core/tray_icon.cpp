#include "core/tray_icon.h"

#include <algorithm>
#include <cmath>

namespace corvel {

TrayIconImage draw_tray_icon() {
  TrayIconImage image{};
  for (int y = 0; y < TRAY_ICON_SIZE; ++y) {
    for (int x = 0; x < TRAY_ICON_SIZE; ++x) {
      float dx = static_cast<float>(x) - 15.5F;
      float dy = static_cast<float>(y) - 15.5F;
      float d = std::sqrt(dx * dx + dy * dy);
      if (d > 15.0F) continue;
      float alpha =
          d <= 14.0F ? 255.0F : std::clamp(std::clamp(15.0F - d, 0.0F, 1.0F) * 255.0F, 0.0F, 255.0F);
      auto* pixel = &image[static_cast<std::size_t>((y * TRAY_ICON_SIZE + x) * 4)];
      pixel[0] = 0x4F;
      pixel[1] = 0x46;
      pixel[2] = 0xE5;
      pixel[3] = static_cast<std::uint8_t>(alpha);  // truncated toward zero
    }
  }
  return image;
}

const TrayIconImage TRAY_ICON = draw_tray_icon();

}  // namespace corvel
