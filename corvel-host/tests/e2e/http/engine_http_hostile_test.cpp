// What hostile clients of the engine's local viewer server get: requests of
// other sites and rebinding names, and a flood of idle connections.
#include "engine_http_fixture.h"

namespace corvel {
namespace {

using namespace engine_http;

// What a page of another site, a rebinding name or a plain client gets: the
// answer, and whether its input line reached the desktop. Each "/input" row
// types a letter of its own, so the typed text shows which rows got through.
TEST_F(EngineHttp, HostileRequestsAreRefusedAndNothingOfThemIsApplied) {
  test::Xvfb x;
  test::XInputRecorder recorder(x.display());
  // Started with a low soft limit and a higher hard one: the engine raises it.
  start_engine(x.display(), {"--no-tray"}, {}, {"prlimit", "--nofile=1024:4096"});
  ASSERT_TRUE(wait_for_line(running_line(), 30s)) << out_text();
  EXPECT_EQ(soft_open_file_limit(engine->pid()), "4096");

  const std::string k = "?k=" + std::string(TOKEN);
  const std::string own = "127.0.0.1:8080";
  const std::string name = machine_name();
  ASSERT_FALSE(name.empty());
  const std::string page = test::PAGE_TITLE;
  const std::string ok = test::HTTP_OK;
  std::string typed_expected;
  char letter = 'a';
  for (const test::HostileRequest& row : test::hostile_requests(std::string(TOKEN), name, dev_room_code())) {
    SCOPED_TRACE(row.name);
    const bool input = row.input();
    const std::string body = input ? std::string("t ") + letter : "";
    const std::string request = row.text(body);
    const std::string response = http_exchange(request).value_or("");
    EXPECT_EQ(status_line(response), row.status) << response;
    if (row.body == page) {
      EXPECT_NE(body_of(response).find(page), std::string::npos);
    } else if (row.target.starts_with("/cursor") && row.status == ok) {
      EXPECT_NE(body_of(response).find(' '), std::string::npos) << response;
    } else {
      EXPECT_EQ(body_of(response), row.body);
    }
    if (input && row.status == ok) typed_expected += letter;
    if (input) ++letter;
  }
  // A last line from the page's own origin; everything before it has been applied by then.
  ASSERT_EQ(body_of(http_exchange("POST /input" + k + " HTTP/1.1\r\nHost: " + own +
                                  "\r\nContent-Length: 3\r\nConnection: close\r\n\r\nt z")
                        .value_or("")),
            "ok");
  EXPECT_TRUE(recorder.wait_for([](const test::RecordedInput& r) { return r.text.ends_with('z'); }));
  EXPECT_EQ(recorder.recorded().text, typed_expected + "z");
  stop_engine_cleanly();
}

// Idle connections from one address, re-opened as soon as the server closes
// them, held from `from` until stopped.
class ConnectionFlood {
 public:
  ConnectionFlood(std::size_t count, const char* from) : from_(from) {
    for (std::size_t i = 0; i < count; ++i) fds_.push_back(open_one());
    thread_ = std::thread([this] { run(); });
  }
  ~ConnectionFlood() {
    stop_ = true;
    thread_.join();
    for (int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  ConnectionFlood(const ConnectionFlood&) = delete;
  ConnectionFlood& operator=(const ConnectionFlood&) = delete;

  std::size_t reopened() const { return reopened_.load(); }
  std::size_t failed_opens() const { return failed_.load(); }

 private:
  int open_one() {
    const int fd = test::connect_from(LOCAL_HTTP_PORT, from_);
    if (fd < 0) ++failed_;
    return fd;
  }
  // Closed with a reset, so that no end of it lingers in TIME_WAIT.
  static void drop(int fd) {
    const linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
    ::close(fd);
  }
  void run() {
    std::vector<pollfd> polled(fds_.size());
    const auto end = std::chrono::steady_clock::now() + 120s;  // bounded, whatever the test does
    while (!stop_ && std::chrono::steady_clock::now() < end) {
      for (std::size_t i = 0; i < fds_.size(); ++i) polled[i] = {fds_[i], POLLIN, 0};
      if (::poll(polled.data(), polled.size(), 50) < 0) continue;
      for (std::size_t i = 0; i < fds_.size() && !stop_; ++i) {
        if (fds_[i] >= 0 && polled[i].revents == 0) continue;
        char byte;
        if (fds_[i] >= 0 && ::recv(fds_[i], &byte, 1, MSG_DONTWAIT) > 0) continue;  // never sent anything
        if (fds_[i] >= 0) drop(fds_[i]);
        fds_[i] = open_one();
        ++reopened_;
      }
    }
  }

  const char* from_;
  std::vector<int> fds_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> reopened_{0};
  std::atomic<std::size_t> failed_{0};
  std::thread thread_;
};

// The engine at a desktop's usual soft limit of open files (hard too, so it
// stays there) under 1,500 idle connections from one address: another
// address is still answered, and a WebRTC viewer still gets in.
TEST(EngineHttpFlood, IdleConnectionsFromOneAddressStarveNobodyElse) {
  test::enter_test_network();
  rlimit own{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
  own.rlim_cur = own.rlim_max = std::max<rlim_t>(own.rlim_max, 8192);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &own), 0) << "the flood needs descriptors of its own";

  e2e::EngineSessionOptions options;
  options.with_pulse = false;
  options.launcher = {"prlimit", "--nofile=1024:1024"};
  e2e::EngineSession session(options);
  ASSERT_EQ(session.error(), "");
  ASSERT_TRUE(session.wait_line(running_line(), 0, 30s)) << session.output();
  EXPECT_EQ(soft_open_file_limit(session.engine_pid()), "1024");

  ConnectionFlood flood(1500, "127.0.0.2");
  ASSERT_TRUE(test::eventually([&] { return flood.reopened() >= 1500 - CONNECTIONS_PER_ADDRESS; }, 30s, 50ms))
      << "the server closed only " << flood.reopened() << " of the connections beyond the bound";
  const std::string cursor = "/cursor?k=" + local_access_token();
  for (int i = 0; i < 5; ++i) {
    const std::string response = http_get(cursor).value_or("");
    EXPECT_EQ(status_line(response), "HTTP/1.1 200 OK") << "request " << i << ": " << response;
  }
  EXPECT_TRUE(session.connect("flooded")) << session.error();
  const std::size_t reopened = flood.reopened();
  EXPECT_TRUE(test::eventually([&] { return flood.reopened() > reopened; }, 10s, 50ms))
      << "the flood went on";
  EXPECT_EQ(flood.failed_opens(), 0U) << "every connection was accepted before it was closed";
  EXPECT_TRUE(session.wait_line("viewer authenticated", 0, 1s)) << session.output();
}

}  // namespace
}  // namespace corvel
