// The cross-built Windows programs under test, found in the folder that
// CORVEL_WINDOWS_BIN names.
#pragma once

#include <string>

namespace corvel::test {

inline constexpr const char* WINDOWS_BIN_VARIABLE = "CORVEL_WINDOWS_BIN";

// The absolute path of program `name` (e.g. "corvel-host.exe"), or the empty text
// with `error` saying what is missing.
std::string windows_program(const std::string& name, std::string& error);

}  // namespace corvel::test
