// Points the per-user folders (XDG_CONFIG_HOME, XDG_DATA_HOME) of this test
// process into a private temporary folder, restoring them at the end.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "test/temp_folder.h"

namespace corvel::test {

class UserFolders {
 public:
  UserFolders();
  ~UserFolders();
  UserFolders(const UserFolders&) = delete;
  UserFolders& operator=(const UserFolders&) = delete;

  std::filesystem::path config_home() const { return temp_.path() / "config"; }
  std::filesystem::path data_home() const { return temp_.path() / "data"; }
  std::filesystem::path config_json() const;
  // The same folders for a child process.
  std::map<std::string, std::string> env() const;

 private:
  TempFolder temp_;
  std::optional<std::string> old_config_;
  std::optional<std::string> old_data_;
};

}  // namespace corvel::test
