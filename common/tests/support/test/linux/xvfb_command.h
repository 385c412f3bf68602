// The one way tests start Xvfb, and the one place that keeps every X client of
// a test process away from X servers outside it.
//
// A display number names two sockets: an abstract one, seen only inside the
// network namespace the server runs in, and the file /tmp/.X11-unix/X<n>. A
// client tries the abstract one, then the file. Once a test's own server has
// gone, either may belong to someone else's server under the same number (a
// developer's desktop, another test), so any process linking this file runs in
// a network namespace and a socket folder of its own from before main: its
// clients then find no server but its own.
#pragma once

#include <string>
#include <vector>

namespace corvel::test {

// A shell step, for a mount namespace of the server's own, that gives the
// server its own socket folder and its own folder for compiled keymaps.
std::string xvfb_folders_of_its_own();

// The command that starts Xvfb (no TCP, no reset on last close, one screen of
// `width` x `height`) on a free display and writes the number and a newline to
// the inherited descriptor `display_fd`. The server keeps its socket file in a
// folder of its own. `beside` (e.g. {"ip", "netns", "exec", name}) runs it in
// another network namespace; every step execs the next, so the child's pid is
// the server's.
std::vector<std::string> xvfb_command(int display_fd, int width, int height,
                                      const std::vector<std::string>& beside = {});

}  // namespace corvel::test
