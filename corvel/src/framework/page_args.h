// Named arguments of a page call, taken by key; a missing key or a value of
// the wrong JSON type gives the framework's argument error.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"
#include "framework/shell_app.h"

namespace corvel::shell {

Result<std::string> string_arg(const PageCall& call, std::string_view key);
Result<bool> bool_arg(const PageCall& call, std::string_view key);

}  // namespace corvel::shell
