// Windows command lines split as the system's start-up code splits them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvel {

// The arguments of `line` (quotes and backslashes as CommandLineToArgvW reads
// them) as UTF-8 text; none when the system cannot split it.
std::optional<std::vector<std::string>> split_command_line(const std::wstring& line);

}  // namespace corvel
