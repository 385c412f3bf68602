// A private network namespace for WebRTC tests: loopback plus a veth pair
// (10.77.0.1 and 10.77.0.2) with a default route, so ICE finds host candidates.
#pragma once

namespace corvel::test {

// Moves the calling thread (and every thread and child it starts later)
// into the namespace; once per process. Call it before starting any thread.
// Needs root; fails the test otherwise.
void enter_test_network();

}  // namespace corvel::test
