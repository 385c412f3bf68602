// A failed Windows call: its HRESULT and the system's message for it.
#pragma once

#include <windows.h>

#include <string>

#include "platform/error.h"

namespace corvel {

struct SystemError {
  HRESULT code = S_OK;
  std::string message;  // may be empty

  // "message (0x80004005)", or the code alone without a message.
  std::string display_text() const;
  // Error { code: HRESULT(0x80004005), message: "..." }
  std::string debug_text() const;
  Error error() const { return Error{display_text()}; }
};

// The system's message text for `code`, trailing white space removed.
SystemError system_error(HRESULT code);

}  // namespace corvel
