// Programs of the system itself, named by their full path in the system
// folder: a search by name would also find a copy planted in the current
// folder or in the program's own folder.
#pragma once

#include <filesystem>

namespace corvel::shell {

// `file` (e.g. L"taskkill.exe") in the system folder; empty when the system
// does not name its folder.
std::filesystem::path system_program(const wchar_t* file);

}  // namespace corvel::shell
