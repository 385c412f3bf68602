// Escaping text for the places it is written into.
#pragma once

#include <string>
#include <string_view>

namespace corvel {

// `text` safe inside HTML text and quoted attribute values: & < > " ' as references.
std::string escape_html(std::string_view text);

// `text` in double quotes with backslash escapes: \" \\ \n \r \t \0, and
// \u{hex} for the other control bytes and DEL; other bytes stay as they are.
std::string quoted_text(std::string_view text);

}  // namespace corvel
