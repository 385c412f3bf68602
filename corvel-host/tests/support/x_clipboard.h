// The CLIPBOARD selection of a test X server, set and read with xclip as an
// application copying and pasting text does.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "support/child_process.h"

namespace corvel::test {

// Owns the selection with `text` until it ends (or another client takes it).
class HostClipboardOwner {
 public:
  HostClipboardOwner(const std::string& display, const std::string& text);

 private:
  std::unique_ptr<ChildProcess> owner_;
};

// The selection's text as UTF8_STRING; none when nobody owns it or it holds none.
std::optional<std::string> host_clipboard_text(const std::string& display);

}  // namespace corvel::test
