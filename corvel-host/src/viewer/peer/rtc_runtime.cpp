#include "viewer/peer/rtc_runtime.h"

#include <system_error>

#include "core/thread_body.h"
#include "platform/thread_name.h"

namespace corvel {

void RtcRuntime::Threads::start(const std::string& name, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    threads.emplace_back([this, name] {
      set_current_thread_name(name);
      run_thread_body(name, [this] { io.run(); });
    });
  }
}

// Work already queued still runs (a close stops its connection's stack).
void RtcRuntime::Threads::join() {
  work.reset();
  for (auto& thread : threads) thread.join();
  threads.clear();
}

Result<std::unique_ptr<RtcRuntime>> RtcRuntime::create(const RtcRuntimeSizes& sizes) {
  std::unique_ptr<RtcRuntime> runtime(new RtcRuntime());
  try {
    if (sizes.workers > 1) runtime->workers_.start("rtc-worker", sizes.workers - 1);
    runtime->blocking_.start("rtc-blocking", sizes.blocking_threads);
    runtime->closers_.start("peer-close", sizes.close_threads);
  } catch (const std::system_error& e) {
    return fail(std::string("runtime worker thread: ") + e.what());
  }
  return runtime;
}

RtcRuntime::~RtcRuntime() {
  stop();
  workers_.join();
  closers_.join();
  blocking_.join();
}

void RtcRuntime::run() { workers_.io.run(); }

void RtcRuntime::stop() {
  workers_.work.reset();
  workers_.io.stop();
}

}  // namespace corvel
