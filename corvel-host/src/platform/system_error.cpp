#include "platform/system_error.h"

#include <cstdio>

namespace corvel {
namespace {

std::string hex_code(std::uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  return text;
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          char escape[12];
          std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += escape;
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace

std::string system_error_display_text(std::uint32_t code, std::string_view message) {
  if (message.empty()) return hex_code(code);
  return std::string(message) + " (" + hex_code(code) + ")";
}

std::string system_error_debug_text(std::uint32_t code, std::string_view message) {
  return "Error { code: HRESULT(" + hex_code(code) + "), message: " + quoted(message) + " }";
}

}  // namespace corvel
