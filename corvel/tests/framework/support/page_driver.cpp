#include "support/page_driver.h"

#include <gtk/gtk.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace corvel::shell::test {
namespace {

struct ScriptRun {
  std::optional<Result<std::string>> result;
};

void script_done(GObject* view, GAsyncResult* async, gpointer data) {
  auto* run = static_cast<ScriptRun*>(data);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), async, &error);
  if (value == nullptr) {
    run->result = fail(error != nullptr ? error->message : "script failed");
    if (error != nullptr) g_error_free(error);
    return;
  }
  char* json = jsc_value_is_undefined(value) ? g_strdup("null") : jsc_value_to_json(value, 0);
  run->result = std::string(json != nullptr ? json : "null");
  g_free(json);
  g_object_unref(value);
}

}  // namespace

bool spin_until(const std::function<bool()>& done, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
  return true;
}

void spin_for(int ms) {
  spin_until([] { return false; }, ms);
}

Result<std::string> run_script(WebKitWebView* view, const std::string& body, int timeout_ms) {
  // The run lives on the heap: a late completion after a timeout must not
  // write into a finished stack frame.
  auto* run = new ScriptRun;
  webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                 script_done, run);
  if (!spin_until([run] { return run->result.has_value(); }, timeout_ms)) {
    // Kept for a completion that may still come (or never, once the view is gone).
    static auto* const abandoned = new std::vector<std::unique_ptr<ScriptRun>>();
    abandoned->emplace_back(run);
    return fail("script timed out");
  }
  Result<std::string> result = std::move(*run->result);
  delete run;
  return result;
}

bool wait_for_page(WebKitWebView* view, int timeout_ms) {
  return spin_until(
      [view] {
        if (webkit_web_view_is_loading(view)) return false;
        auto state = run_script(view, "return document.readyState", 2000);
        return state && *state == "\"complete\"";
      },
      timeout_ms);
}

}  // namespace corvel::shell::test
