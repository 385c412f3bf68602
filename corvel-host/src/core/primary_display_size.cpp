#include "core/primary_display_size.h"

#include "core/thread_stop.h"
#include "platform/capture.h"

namespace corvel {

DisplaySize primary_display_size() {
  auto rect = primary_display();
  if (!rect) stop_thread("no primary display", capture_error_message(rect.error()));
  return DisplaySize{static_cast<std::uint32_t>(rect->width), static_cast<std::uint32_t>(rect->height)};
}

}  // namespace corvel
