#include "platform/open_file_limit.h"

namespace corvel {

// Nothing to raise: Winsock sockets are kernel handles with no per-process
// soft limit; the C runtime's stream limit (_setmaxstdio) covers stdio
// files only, which the server does not use.
Result<void> raise_open_file_limit() { return {}; }

}  // namespace corvel
