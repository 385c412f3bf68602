// The process's limit of open files (sockets among them).
#pragma once

#include "platform/error.h"

namespace corvel {

// Raises the soft limit to the hard one, so that connections are bounded by
// the engine's own limits rather than by a low default. The error is the
// system's text (the limit stays as it was; nothing else depends on it).
Result<void> raise_open_file_limit();

}  // namespace corvel
