// The one-shot switches: each does one job, prints one line and ends the run.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvel {

// Whether some argument equals `name` exactly.
bool has_switch(const std::vector<std::string>& args, const std::string& name);

// Runs the first one-shot switch present (by switch order, not position)
// and gives the exit code; none when no one-shot switch is present.
std::optional<int> run_one_shot(const std::vector<std::string>& args);

}  // namespace corvel
