// The page's files, stored in the program as Brotli streams made at build time.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/error.h"

namespace corvel::shell {

struct EmbeddedAsset {
  std::string_view path;  // within the page folder, with a leading "/"
  std::span<const std::uint8_t> data;  // one complete Brotli stream
};

// The whole table (generated at build time).
std::span<const EmbeddedAsset> embedded_assets();

// The entry of the table with exactly this path (letter case matters), or null.
const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view path);

// The file's bytes; an error when the stream is damaged or incomplete.
Result<std::string> decompress_asset(const EmbeddedAsset& asset);

// The content type served for a path, by its extension.
std::string_view asset_content_type(std::string_view path);

}  // namespace corvel::shell
