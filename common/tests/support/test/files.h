// Small file helpers for tests.
#pragma once

#include <filesystem>
#include <string>

namespace corvel::test {

// The file's bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// Writes `bytes` to `path`, replacing it; its folders are made as needed.
void write_file(const std::filesystem::path& path, const std::string& bytes);

}  // namespace corvel::test
