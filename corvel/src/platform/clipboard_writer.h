// The desktop clipboard, for putting Unicode text on it.
#pragma once

#include <memory>
#include <string_view>

#include "common/error.h"

namespace corvel::shell {

class ClipboardWriter {
 public:
  virtual ~ClipboardWriter() = default;

  // The clipboard of this desktop session; used on the event-loop thread.
  static std::unique_ptr<ClipboardWriter> create();

  // One try to open the clipboard: false while another program holds it or
  // the desktop is unreachable (temporary, retry).
  virtual bool try_open() = 0;
  // Closes what try_open opened.
  virtual void close() = 0;
  // While open: replaces the clipboard's content by the text. Error: the
  // clipboard did not take it (it may have been emptied).
  virtual Result<void> write_text(std::string_view utf8) = 0;
};

}  // namespace corvel::shell
