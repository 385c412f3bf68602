// Drives the GTK event loop for a test and runs script in the shell's page.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "common/error.h"

namespace corvel::shell::test {

// Runs the loop until done() holds (true) or timeout_ms passes (false).
bool spin_until(const std::function<bool()>& done, int timeout_ms);
void spin_for(int ms);

// Runs `body` as the body of an async function in the page and answers the
// JSON text of its value, or the text of what it threw.
Result<std::string> run_script(WebKitWebView* view, const std::string& body, int timeout_ms = 10000);

// Waits until the page has loaded and its script has started.
bool wait_for_page(WebKitWebView* view, int timeout_ms = 20000);

}  // namespace corvel::shell::test
