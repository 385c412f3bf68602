#include "core/logger.h"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <mutex>
#include <string>

namespace corvel {
namespace {

std::mutex logger_mutex;
std::shared_ptr<spdlog::logger> current_logger;

std::string env_or(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::string(value) : std::string(fallback);
}

std::shared_ptr<spdlog::logger> make_logger(spdlog::color_mode mode, spdlog::level::level_enum level) {
  auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(mode);
  auto logger = std::make_shared<spdlog::logger>("platform", sink);
  logger->set_level(level);
  logger->flush_on(spdlog::level::trace);
  return logger;
}

}  // namespace

void start_logger() {
  auto level = spdlog::level::from_str(env_or("CORVEL_LOG", "error"));
  std::string style = env_or("CORVEL_LOG_STYLE", "auto");
  auto mode = style == "always"  ? spdlog::color_mode::always
              : style == "never" ? spdlog::color_mode::never
                                 : spdlog::color_mode::automatic;
  std::lock_guard lock(logger_mutex);
  current_logger = make_logger(mode, level);
}

std::shared_ptr<spdlog::logger> platform_logger() {
  std::lock_guard lock(logger_mutex);
  if (!current_logger) current_logger = make_logger(spdlog::color_mode::automatic, spdlog::level::err);
  return current_logger;
}

}  // namespace corvel
