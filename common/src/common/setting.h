// A setting of the build as this run sees it: the environment variable when
// it is set, else the value compiled in.
#pragma once

#include <cstdlib>
#include <string>

namespace corvel {

inline std::string setting_or(const char* env_name, const char* built_in) {
  const char* value = std::getenv(env_name);
  return value != nullptr ? std::string(value) : std::string(built_in);
}

}  // namespace corvel
