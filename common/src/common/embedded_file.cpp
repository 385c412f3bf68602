#include "common/embedded_file.h"

namespace corvel {

const EmbeddedFile* find_embedded(std::span<const EmbeddedFile> table, std::string_view path) {
  for (const EmbeddedFile& file : table) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

}  // namespace corvel
