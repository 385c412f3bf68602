// The page's files, stored in the program as Brotli streams made at build time.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "common/embedded_file.h"
#include "common/error.h"
#include "corvel_shell_page_table.h"

namespace corvel::shell {

// `path` within the page folder, with a leading "/"; `data` one complete Brotli stream.
using EmbeddedAsset = EmbeddedFile;

// embedded_assets(), from the generated header above, gives the whole table.

// The entry of the table with exactly this path (letter case matters), or null.
inline const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view path) {
  return find_embedded(table, path);
}

// The file's bytes; an error when the stream is damaged or incomplete.
Result<std::string> decompress_asset(const EmbeddedAsset& asset);

// The content type served for a path, by its extension.
std::string_view asset_content_type(std::string_view path);

}  // namespace corvel::shell
