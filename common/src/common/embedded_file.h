// One file built into the program at build time (cmake/embed_files.cmake).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace corvel {

struct EmbeddedFile {
  std::string_view path;  // the table's key: its prefix and the file's name
  std::span<const std::uint8_t> data;  // the bytes, or one Brotli stream of them
};

// The entry with exactly this path (letter case matters), or null.
const EmbeddedFile* find_embedded(std::span<const EmbeddedFile> table, std::string_view path);

}  // namespace corvel
