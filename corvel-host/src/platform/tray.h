// A notification-area icon with a popup menu, run by the thread's message loop.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/tray_menu_entry.h"
#include "platform/error.h"

namespace corvel {

using TrayItemId = std::uint32_t;

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;

  // The tray of the calling thread, which must run the message loop; a
  // failure is permanent (no desktop).
  static Result<std::unique_ptr<TrayIcon>> create();

  // Builds the popup menu from all entries at once; gives each entry's
  // identifier, in order. A failure is permanent.
  virtual Result<std::vector<TrayItemId>> set_menu(const std::vector<TrayMenuEntry>& entries) = 0;
  // Takes a straight (not premultiplied) RGBA image, rows top to bottom;
  // a failure means the image was rejected.
  virtual Result<void> set_image(std::span<const std::uint8_t> rgba, int width, int height) = 0;
  // Shows the icon with its menu and tooltip; a failure is permanent.
  virtual Result<void> show(std::string_view tooltip) = 0;

  virtual void set_item_text(TrayItemId item, std::string_view text) = 0;
  virtual void set_item_checked(TrayItemId item, bool checked) = 0;

  // Waits for the next message of the thread and dispatches it; false once
  // the quit message has arrived.
  virtual bool wait_and_dispatch() = 0;
  // The oldest menu event not yet taken, without waiting; none when empty.
  virtual std::optional<TrayItemId> take_event() = 0;
  // Posts the quit message (exit code 0) to the thread that runs the loop;
  // may be called from any thread.
  virtual void post_quit() = 0;
};

}  // namespace corvel
