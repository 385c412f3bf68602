// The desktop's default handler for the address's scheme, through GIO; the
// address reaches it as one argument of its Exec line.
#include <gio/gio.h>

#include "common/linux/g_owned.h"
#include "platform/browser.h"

namespace corvel::shell {

Result<void> open_in_browser(const std::string& url) {
  GError* raw_error = nullptr;
  const bool launched = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw_error) != FALSE;
  GErrorOwned error{raw_error};
  if (launched) return {};
  return fail(error != nullptr && error->message != nullptr ? error->message : "cannot open the address");
}

}  // namespace corvel::shell
