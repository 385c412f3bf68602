// The desktop's default handler for the address's scheme, through GIO; the
// address reaches it as one argument of its Exec line.
#include <gio/gio.h>

#include "platform/browser.h"

namespace corvel::shell {

Result<void> open_in_browser(const std::string& url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
  std::string text = error != nullptr && error->message != nullptr ? error->message : "cannot open the address";
  if (error != nullptr) g_error_free(error);
  return fail(std::move(text));
}

}  // namespace corvel::shell
