// Small file helpers for tests.
#pragma once

#include <filesystem>
#include <string>

namespace corvel::test {

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

}  // namespace corvel::test
