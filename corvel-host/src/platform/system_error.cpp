#include "platform/system_error.h"

#include <cstdio>

#include "common/escape.h"

namespace corvel {
namespace {

std::string hex_code(std::uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  return text;
}

}  // namespace

std::string system_error_display_text(std::uint32_t code, std::string_view message) {
  if (message.empty()) return hex_code(code);
  return std::string(message) + " (" + hex_code(code) + ")";
}

std::string system_error_debug_text(std::uint32_t code, std::string_view message) {
  return "Error { code: HRESULT(" + hex_code(code) + "), message: " + quoted_text(message) + " }";
}

}  // namespace corvel
