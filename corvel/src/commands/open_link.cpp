#include "commands/open_link.h"

namespace corvel::shell {

Result<void> open_link(const std::string& url, const BrowserOpener& open) {
  if (!url.starts_with("https://") && !url.starts_with("http://")) return fail(INVALID_URL_ERROR);
  return open(url);
}

}  // namespace corvel::shell
