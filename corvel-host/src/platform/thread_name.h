// Names the calling thread for debuggers and process listings.
#pragma once

#include <string>

namespace corvel {

// Best effort: a name the system refuses is ignored.
void set_current_thread_name(const std::string& name);

}  // namespace corvel
