// The system's default handler for web addresses.
#pragma once

#include <string>

#include "common/error.h"

namespace corvel::shell {

// Hands `url`, as one argument and without a command interpreter, to the
// default browser, without waiting for it. Error: the system's text.
Result<void> open_in_browser(const std::string& url);

}  // namespace corvel::shell
