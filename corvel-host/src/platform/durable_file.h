// File operations whose result survives a crash or power loss.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/error.h"

namespace corvel {

// Creates or truncates `path` (private to the user), writes `bytes`, flushes
// them to the disk and closes it. An error leaves the file in any state.
Result<void> write_file_flushed(const std::filesystem::path& path, std::string_view bytes);

// Renames `from` to `to`, replacing `to` atomically when it exists.
Result<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates `folder` with its missing parents; new folders are private to the user.
Result<void> create_private_folders(const std::filesystem::path& folder);

}  // namespace corvel
