#include <gtest/gtest.h>

#include <thread>

#include "platform/thread_name.h"

namespace corvel {
namespace {

TEST(ThreadName, NamingAThreadDoesNotDisturbIt) {
  bool ran = false;
  std::thread t([&] {
    set_current_thread_name("wasapi-loopback");
    ran = true;
  });
  t.join();
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace corvel
