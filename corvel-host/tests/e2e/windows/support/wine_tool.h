// Runs a Wine tool (wineserver, wineboot, winepath, cp of a prefix) to its
// end. Its output goes to files, not pipes: what it starts in the background
// (wineserver, Wine's services) keeps its descriptors, and a pipe would then
// never reach its end.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace corvel::wine {

test::CommandResult run_wine_tool(const std::vector<std::string>& argv, int timeout_ms,
                                  const std::map<std::string, std::string>& env = {});

}  // namespace corvel::wine
