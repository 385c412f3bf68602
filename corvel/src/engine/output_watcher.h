// The long-running engine's standard output: copied into "engine.log" and
// read for the connection markers.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/process.h"

namespace corvel::shell {

// The pairing banner's password line, never written to the log.
inline constexpr std::string_view PASSWORD_LINE_PREFIX = "  Password:";
inline constexpr std::size_t OUTPUT_BUFFER_SIZE = 8192;

// "Corvel/engine.log" under the user's application-data folder, or under the
// working folder when there is none.
std::filesystem::path engine_log_path();

// The watcher thread's body: runs until the output ends or cannot be read.
// Lines that are not UTF-8 are decoded lossily and tracking goes on.
void watch_engine_output(const std::filesystem::path& log_path, std::unique_ptr<OutputPipe> output,
                         std::shared_ptr<std::atomic<bool>> connected);

}  // namespace corvel::shell
