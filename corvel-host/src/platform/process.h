// Facts about the running process.
#pragma once

#include <string>

namespace corvel {

// Full path of the running executable as text; empty when it cannot be determined.
std::string executable_path();

}  // namespace corvel
