// Start with the user's login through the "Corvel" login entry.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"

namespace corvel {

// Whether the login entry exists now; every failure counts as false.
bool autostart_enabled();
// true writes the entry, false removes it (a missing entry is no error).
Result<void> update_run_value(bool on);

// The entry's command: the quoted engine path followed by " --autostart",
// with every long-path prefix removed from the path.
std::string run_value_data(std::string_view executable_path);

}  // namespace corvel
