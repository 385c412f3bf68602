#include <windows.h>

#include <string>

#include "platform/thread_name.h"

namespace corvel {

void set_current_thread_name(const std::string& name) {
  std::wstring wide(name.begin(), name.end());
  (void)SetThreadDescription(GetCurrentThread(), wide.c_str());
}

}  // namespace corvel
