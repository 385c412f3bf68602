// Feeds arbitrary bytes to the input line parser; any event it gives must be
// consistent with the line it came from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/utf8.h"
#include "core/input_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto event = corvel::parse_input_line(line);
  if (!event) return 0;
  if (!corvel::decode_utf8(line)) std::abort();  // only well-formed lines give events
  const std::string* text = nullptr;
  if (const auto* t = std::get_if<corvel::Text>(&*event)) text = &t->text;
  if (const auto* k = std::get_if<corvel::Key>(&*event)) text = &k->name;
  if (const auto* k = std::get_if<corvel::KeyCombo>(&*event)) text = &k->name;
  if (text != nullptr) {
    if (text->size() > size) std::abort();
    if (!corvel::decode_utf8(*text)) std::abort();
  }
  return 0;
}
