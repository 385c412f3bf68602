// The two pages of the local HTTP server, built into the program.
#pragma once

#include <string>
#include <string_view>

namespace corvel {

// The viewer: image, cursor overlay, gestures and keyboard as one document.
std::string viewer_page();

// The page of "/rtc": it points to the connect link (HTML-escaped into it).
std::string rtc_page(std::string_view connect_link);

}  // namespace corvel
