#include "platform/displays.h"

namespace corvel {

std::vector<MonitorRect> load_display_list() {
  std::vector<MonitorInfo> monitors;
  if (auto service = DisplayService::create()) monitors = (*service)->monitors();
  return build_display_list(std::move(monitors));
}

}  // namespace corvel
