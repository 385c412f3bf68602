#include "core/oneshot.h"

#include <algorithm>

#include "core/autostart.h"
#include "core/config.h"
#include "core/identity.h"
#include "core/output.h"

namespace corvel {

bool has_switch(const std::vector<std::string>& args, const std::string& name) {
  return std::find(args.begin(), args.end(), name) != args.end();
}

std::optional<int> run_one_shot(const std::vector<std::string>& args) {
  if (has_switch(args, "--autostart-on") || has_switch(args, "--autostart-off")) {
    // The outcome is read back, so the line states what really happened.
    (void)update_run_value(has_switch(args, "--autostart-on"));
    print_line(autostart_line(autostart_enabled()));
    return 0;
  }
  if (has_switch(args, "--print-identity")) {
    Config config = load_config();
    print_line(identity_line(config, autostart_enabled()));
    return 0;
  }
  if (has_switch(args, "--rotate-password")) {
    SharedConfig shared(load_config());
    rotate_password(shared);
    print_line(password_line(shared.with([](Config& c) { return c.password; })));
    return 0;
  }
  return std::nullopt;
}

}  // namespace corvel
