// The login entry both programs share on Linux: the XDG autostart file
// $XDG_CONFIG_HOME/autostart/Corvel.desktop. Its Exec line is the command
// started at login; an entry the user switched off in the desktop's start-up
// list stays in place with X-GNOME-Autostart-enabled=false or Hidden=true.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/error.h"

namespace corvel {

enum class AutostartEntryState { Missing, Enabled, Disabled };

// The entry's path; none without a configuration folder.
std::optional<std::filesystem::path> xdg_autostart_path();

// Writes the entry, switched on, to start `command` (a command line whose
// quoted parts keep their meaning). Error: the file system's text.
Result<void> write_xdg_autostart(const std::string& command);

// `program` as the first word of an Exec line: unchanged, or between double
// quotes when it holds a character that the line would otherwise split at or
// read as special (a space above all).
std::string exec_program_word(const std::filesystem::path& program);

// Deletes the entry. A missing entry is an error only when `missing_is_error`
// (the file system's not-found text).
Result<void> remove_xdg_autostart(bool missing_is_error);

// Whether the entry exists and whether it is switched on. Error: the entry
// exists but cannot be read, or there is no configuration folder.
Result<AutostartEntryState> read_xdg_autostart();

}  // namespace corvel
