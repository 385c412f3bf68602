// The fixture of the signaling session tests: the test signaling service,
// fake peer connections and the lines the session prints.
#pragma once

#include "viewer/signaling/signaling_session.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "core/config.h"
#include "signaling_service.h"
#include "support/fake_peer_connection.h"
#include "test/temp_folder.h"
#include "test/eventually.h"
#include "viewer/peer/rtc_runtime.h"
#include "viewer/signaling/signaling_messages.h"

namespace corvel::signaling_test {

using namespace std::chrono_literals;
using e2e::HostEvent;
using e2e::SignalingService;
using Kind = HostEvent::Kind;

constexpr auto WAIT = 10s;
inline const std::string HOST_ID = "ABCDEFGHJKM";
inline const std::string TOKEN = "registration-token";

inline SignalingTiming short_timing() {
  return {.register_keepalive = 10s,
          .turn_cred_refresh = 10s,
          .silence_timeout = 10s,
          .reconnect_delay = 200ms,
          .connect_timeout = 5s};
}

class CollectedLines {
 public:
  SignalingLines sink() {
    return {.out = [this](std::string_view l) { add(out_, l); },
            .err = [this](std::string_view l) { add(err_, l); }};
  }
  // Waits until the standard-error lines satisfy `done`.
  bool wait_err(const std::function<bool(const std::vector<std::string>&)>& done) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, WAIT, [&] { return done(err_); });
  }
  std::vector<std::string> out() {
    std::lock_guard lock(mutex_);
    return out_;
  }
  std::vector<std::string> err() {
    std::lock_guard lock(mutex_);
    return err_;
  }

 private:
  void add(std::vector<std::string>& to, std::string_view line) {
    {
      std::lock_guard lock(mutex_);
      to.emplace_back(line);
    }
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> out_;
  std::vector<std::string> err_;
};

class SignalingSessionTest : public ::testing::Test {
 protected:
  SignalingSessionTest() : ctx_(make_context()) {}
  ~SignalingSessionTest() override {
    if (runtime_) runtime_->stop();
    if (runner_.joinable()) runner_.join();
    runtime_.reset();
  }

  static RtcHostContext make_context() {
    Config config;
    config.host_id = HOST_ID;
    config.reg_token = TOKEN;
    return make_rtc_host_context(make_shared_state(std::move(config)));
  }

  SignalingService& start_service(e2e::ServiceOptions options = {}) {
    service_ = std::make_unique<SignalingService>(dir_.path(), std::move(options));
    return *service_;
  }

  void run_host(std::string url, std::optional<std::string> extra_ca,
                SignalingTiming timing = short_timing()) {
    SignalingSetup setup{.url = std::move(url),
                         .trust = {.extra_ca_file = std::move(extra_ca)},
                         .build_peer = peers_->builder(),
                         .timing = timing,
                         .lines = lines_.sink()};
    auto runtime = RtcRuntime::create({.workers = 2, .blocking_threads = 1, .close_threads = 1});
    ASSERT_TRUE(runtime);
    runtime_ = std::move(*runtime);
    asio::co_spawn(asio::make_strand(runtime_->io()), signaling_reconnect_loop(ctx_, std::move(setup)),
                   asio::detached);
    runner_ = std::thread([r = runtime_.get()] { r->run(); });
  }

  void run_host(SignalingTiming timing = short_timing()) {
    run_host(service_->url(), service_->ca_file().string(), timing);
  }

  // The next host event of `kind`, skipping the others.
  HostEvent next(Kind kind) {
    for (;;) {
      auto event = service_->next_host_event(WAIT);
      if (!event) {
        ADD_FAILURE() << "no host event";
        return {};
      }
      if (event->kind == kind) return *event;
    }
  }

  test::TempFolder dir_;
  std::unique_ptr<SignalingService> service_;
  std::shared_ptr<test::FakePeerFactory> peers_ = std::make_shared<test::FakePeerFactory>();
  CollectedLines lines_;
  RtcHostContext ctx_;
  std::unique_ptr<RtcRuntime> runtime_;
  std::thread runner_;
};

inline bool ends_with(const std::string& text, std::string_view tail) { return text.ends_with(tail); }

// A listener that never accepts: TCP connects, TLS never answers.
class StalledListener {
 public:
  StalledListener() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(fd_, reinterpret_cast<sockaddr*>(&address), size);
    listen(fd_, 8);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~StalledListener() { close(fd_); }
  std::uint16_t port() const { return port_; }

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

inline e2e::ServiceOptions serving(e2e::TestCertificate certificate) {
  e2e::ServiceOptions options;
  options.certificate = std::move(certificate);
  return options;
}

}  // namespace corvel::signaling_test
