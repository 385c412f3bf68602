#include "support/user_folders.h"

#include <cstdlib>

namespace corvel::test {
namespace {

std::optional<std::string> get(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::optional<std::string>(v) : std::nullopt;
}

void restore(const char* name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

}  // namespace

UserFolders::UserFolders() : old_config_(get("XDG_CONFIG_HOME")), old_data_(get("XDG_DATA_HOME")) {
  setenv("XDG_CONFIG_HOME", config_home().c_str(), 1);
  setenv("XDG_DATA_HOME", data_home().c_str(), 1);
}

UserFolders::~UserFolders() {
  restore("XDG_CONFIG_HOME", old_config_);
  restore("XDG_DATA_HOME", old_data_);
}

std::filesystem::path UserFolders::config_json() const {
  return config_home() / "Corvel" / "Corvel" / "config" / "config.json";
}

std::map<std::string, std::string> UserFolders::env() const {
  return {{"XDG_CONFIG_HOME", config_home().string()}, {"XDG_DATA_HOME", data_home().string()}};
}

}  // namespace corvel::test
