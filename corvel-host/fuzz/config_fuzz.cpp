// Feeds file text to the configuration reader: what it accepts must write
// back to text that reads as the same stored members.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = corvel::parse_config(text);
  if (!parsed) return 0;
  const auto again = corvel::parse_config(corvel::serialize_config(*parsed));
  if (!again || again->host_id != parsed->host_id || again->reg_token_enc != parsed->reg_token_enc ||
      again->pw_enc != parsed->pw_enc || again->autostart != parsed->autostart ||
      again->version != parsed->version)
    std::abort();
  return 0;
}
