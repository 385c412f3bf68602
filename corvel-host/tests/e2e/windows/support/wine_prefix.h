// A private Wine prefix for one test program: made in a temporary folder,
// with its own persistent wineserver, started in the caller's network
// namespace (wineserver owns Wine's sockets) once the test's X server is up
// (Wine's desktop process, which serves the clipboard and the monitor list,
// takes that display). Everything of it ends with the object.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "test/temp_folder.h"

namespace corvel::test {

class WinePrefix {
 public:
  WinePrefix();
  ~WinePrefix();
  WinePrefix(const WinePrefix&) = delete;
  WinePrefix& operator=(const WinePrefix&) = delete;

  // What every program of this prefix runs with.
  std::map<std::string, std::string> env() const;
  // Starts the wineserver and Wine's first processes on X display `display`,
  // making the prefix at the first call; empty, or why it failed. Once per
  // X server: a running wineserver is ended first.
  std::string start(const std::string& display);
  // Ends every process of the prefix and waits for the wineserver to go.
  void stop();
  // Processes that still run with this prefix, as "pid command" lines.
  std::vector<std::string> running() const;

  // A Windows program run under this prefix, with `extra` added to its environment.
  std::unique_ptr<ChildProcess> launch(const std::vector<std::string>& argv,
                                       const std::map<std::string, std::string>& extra = {}) const;

 private:
  // Runs a Wine tool to its end with this prefix (and `display`, when given); true on exit code 0.
  bool run_wine_tool(const std::vector<std::string>& argv, const std::string& display) const;
  std::string log() const;  // what the tools printed

  TempFolder folder_;
  bool booted_ = false;
  bool serving_ = false;
};

}  // namespace corvel::test
