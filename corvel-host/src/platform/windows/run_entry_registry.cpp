// The login entry as the "Corvel" value under the current user's Run key.
#include <windows.h>

#include "common/windows/run_value.h"
#include "common/windows/wide_text.h"
#include "platform/run_entry.h"

namespace corvel {
namespace {

std::string registry_error(const char* what, LSTATUS code) {
  return std::string(what) + " failed (" + std::to_string(code) + ")";
}

class RegistryRunEntry final : public RunEntry {
 public:
  bool exists() override {
    auto run = RegistryKey::open(RUN_KEY, KEY_QUERY_VALUE);
    return run && run->value_type(RUN_VALUE_NAME).has_value();
  }

  Result<void> write(const std::string& command) override {
    auto run = open_for_writing();
    if (!run) return std::unexpected(run.error());
    if (LSTATUS status = run->set_text(RUN_VALUE_NAME, to_wide(command)); status != ERROR_SUCCESS) {
      return fail(registry_error("RegSetValueExW", status));
    }
    return {};
  }

  Result<void> remove() override {
    auto run = open_for_writing();
    if (!run) return std::unexpected(run.error());
    (void)RegDeleteValueW(run->get(), RUN_VALUE_NAME);  // a missing value is no error
    return {};
  }

 private:
  static Result<RegistryKey> open_for_writing() {
    auto run = RegistryKey::create(RUN_KEY, KEY_SET_VALUE | KEY_QUERY_VALUE);
    if (!run) return fail(registry_error("RegCreateKeyExW", run.error()));
    return std::move(*run);
  }
};

}  // namespace

std::unique_ptr<RunEntry> RunEntry::create() { return std::make_unique<RegistryRunEntry>(); }

}  // namespace corvel
