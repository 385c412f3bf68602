#include "viewer/peer/rtc_runtime.h"

#include <atomic>
#include <system_error>

#include "core/thread_body.h"
#include "platform/thread_name.h"

namespace corvel {
namespace {

std::atomic<RtcRuntime*> current_runtime{nullptr};

}  // namespace

RtcRuntime* current_rtc_runtime() { return current_runtime.load(); }

asio::any_io_executor default_blocking_executor() {
  if (RtcRuntime* runtime = current_rtc_runtime()) return runtime->blocking_pool().get_executor();
  static asio::thread_pool* const pool = new asio::thread_pool(2);  // lives until the process ends
  return pool->get_executor();
}

namespace {

// Named threads running one io_context until the process ends.
struct NamedThreads {
  NamedThreads(const std::string& name, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      std::thread([this, name] {
        set_current_thread_name(name);
        run_thread_body(name, [this] { io.run(); });
      }).detach();
    }
  }
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
};

}  // namespace

asio::any_io_executor lasting_pool(const std::string& name, std::size_t count) {
  return (new NamedThreads(name, count))->io.get_executor();  // lives until the process ends
}

asio::any_io_executor default_close_executor() {
  static const asio::any_io_executor executor = lasting_pool("peer-close", PEER_CLOSE_THREADS);
  return executor;
}

void RtcRuntime::make_current() { current_runtime.store(this); }

std::size_t RtcRuntime::default_worker_count() {
  unsigned count = std::thread::hardware_concurrency();
  return count == 0 ? 1 : count;
}

Result<std::unique_ptr<RtcRuntime>> RtcRuntime::create(std::size_t worker_count) {
  std::unique_ptr<RtcRuntime> runtime(new RtcRuntime());
  try {
    for (std::size_t i = 1; i < worker_count; ++i) {
      runtime->workers_.emplace_back([io = &runtime->io_] {
        set_current_thread_name("rtc-worker");
        run_thread_body("rtc-worker", [io] { io->run(); });
      });
    }
  } catch (const std::system_error& e) {
    return fail(std::string("runtime worker thread: ") + e.what());
  }
  return runtime;
}

RtcRuntime::~RtcRuntime() {
  RtcRuntime* self = this;
  current_runtime.compare_exchange_strong(self, nullptr);
  stop();
  for (auto& worker : workers_) worker.join();
  blocking_.stop();
  blocking_.join();
}

void RtcRuntime::run() { io_.run(); }

void RtcRuntime::stop() {
  work_.reset();
  io_.stop();
}

}  // namespace corvel
