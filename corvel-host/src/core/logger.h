// The logger of the platform components' diagnostic records (standard error).
#pragma once

#include <memory>

#include <spdlog/logger.h>

namespace corvel {

// Level filter from CORVEL_LOG ("trace", "debug", "info", "warn", "error",
// "critical", "off"; default "error"), colour from CORVEL_LOG_STYLE
// ("always", "never", "auto"; default "auto").
void start_logger();

// The started logger (a default error-only one before start_logger).
std::shared_ptr<spdlog::logger> platform_logger();

}  // namespace corvel
