#include "http/local_pages.h"

#include "common/escape.h"
#include "core/thread_stop.h"
#include "local_web_pages.h"

namespace corvel {
namespace {

constexpr std::string_view LINK_PLACEHOLDER = "{{CONNECT_LINK}}";

std::string page(std::string_view name) {
  const EmbeddedFile* file = find_embedded(local_web::local_web_pages(), name);
  if (file == nullptr) stop_thread("page not built into the program", name);
  return std::string(reinterpret_cast<const char*>(file->data.data()), file->data.size());
}

}  // namespace

std::string viewer_page() { return page("viewer.html"); }

std::string rtc_page(std::string_view connect_link) {
  std::string text = page("rtc.html");
  const std::string link = escape_html(connect_link);
  for (std::size_t at = text.find(LINK_PLACEHOLDER); at != std::string::npos;
       at = text.find(LINK_PLACEHOLDER, at + link.size())) {
    text.replace(at, LINK_PLACEHOLDER.size(), link);
  }
  return text;
}

}  // namespace corvel
