// How an exception that leaves a thread's body ends that thread only.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace corvel {

// The text of an exception: what() of a standard exception (a stop's
// message), else a fixed text.
std::string exception_text(const std::exception_ptr& error);

// Runs a thread's whole body: an exception that leaves it (a stop or any
// other) ends only this thread, with one line on standard error, never the
// process. Every long-lived thread of the engine runs through here.
void run_thread_body(std::string_view name, const std::function<void()>& body) noexcept;

}  // namespace corvel
