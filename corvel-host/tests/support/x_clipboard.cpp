#include "support/x_clipboard.h"

#include <vector>

namespace corvel::test {

HostClipboardOwner::HostClipboardOwner(const std::string& display, const std::string& text) {
  ChildOptions options;
  options.env["DISPLAY"] = display;
  options.env["CLIP_TEXT"] = text;
  owner_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"sh", "-c", "printf %s \"$CLIP_TEXT\" | xclip -quiet -selection clipboard -i"},
      options);
}

std::optional<std::string> host_clipboard_text(const std::string& display) {
  ChildOptions options;
  options.env["DISPLAY"] = display;
  CommandResult r =
      run_command({"xclip", "-selection", "clipboard", "-o", "-t", "UTF8_STRING"}, options, 5000);
  if (r.exit_code != 0) return std::nullopt;
  return r.out;
}

}  // namespace corvel::test
