// Opening a web address from the page in the default browser.
#pragma once

#include <functional>
#include <string>

#include "common/error.h"

namespace corvel::shell {

inline constexpr const char* INVALID_URL_ERROR = "invalid url";

using BrowserOpener = std::function<Result<void>(const std::string&)>;

// Only addresses that start with "https://" or "http://" (exactly, in this
// case) reach `open`, unchanged; others answer "invalid url".
Result<void> open_link(const std::string& url, const BrowserOpener& open);

}  // namespace corvel::shell
