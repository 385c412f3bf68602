#include <sys/resource.h>

#include <cerrno>
#include <system_error>

#include "platform/open_file_limit.h"

namespace corvel {

Result<void> raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return fail(std::generic_category().message(errno));
  if (limit.rlim_cur == limit.rlim_max) return {};
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return fail(std::generic_category().message(errno));
  return {};
}

}  // namespace corvel
