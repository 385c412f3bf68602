// The local HTTP server over real sockets: methods, framing, bodies, limits
// and the bind of a taken port.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "http/local_http_server.h"
#include "support/loopback_server.h"
#include "test/eventually.h"

namespace corvel {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view TOKEN = "tok3n-ABCDEF";

class Client {
 public:
  // From `from`, one of loopback's addresses.
  explicit Client(std::uint16_t port, const char* from = "127.0.0.1") {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &source.sin_addr);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof(source));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  }
  ~Client() { ::close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }
  bool send(std::string_view bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  void finish_sending() { ::shutdown(fd_, SHUT_WR); }
  // Everything until the server closes, or what came within the limit.
  std::string read_all(std::chrono::milliseconds limit = 5000ms) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (!wait_readable(end)) break;
      char buffer[65536];
      const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
      if (n <= 0) {
        closed_ = true;
        break;
      }
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }
  // One response of known framing: reads until its body is complete (only
  // its head for a HEAD request).
  std::string read_response(std::chrono::milliseconds limit = 5000ms, bool head_only = false) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      const std::size_t head_end = pending_.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        const std::size_t at = pending_.find("Content-Length: ");
        const std::size_t length = at < head_end && !head_only ? std::stoul(pending_.substr(at + 16)) : 0;
        if (pending_.size() >= head_end + 4 + length) {
          std::string response = pending_.substr(0, head_end + 4 + length);
          pending_.erase(0, response.size());
          return response;
        }
      }
      if (!wait_readable(end)) break;
      char buffer[65536];
      const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
      if (n <= 0) break;
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
    return std::exchange(pending_, {});
  }
  bool closed_by_server() const { return closed_; }

 private:
  bool wait_readable(std::chrono::steady_clock::time_point end) {
    pollfd p{fd_, POLLIN, 0};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    return ::poll(&p, 1, static_cast<int>(std::max<long>(left.count(), 0))) == 1;
  }
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  std::string pending_;
};

std::string body_of(const std::string& response) {
  const std::size_t at = response.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : response.substr(at + 4);
}

std::string status_line(const std::string& response) { return response.substr(0, response.find("\r\n")); }

bool has_header(const std::string& response, const std::string& header) {
  return response.substr(0, response.find("\r\n\r\n") + 2).find("\r\n" + header + "\r\n") !=
         std::string::npos;
}

class LocalServer : public ::testing::Test, protected test::LoopbackServer {
 protected:
  void start(HttpLimits limits = {}) {
    start_server(std::string(TOKEN), "<p>viewer</p>", "<p>rtc</p>", limits);
  }
  std::string exchange(const std::string& request) {
    Client client(server->port());
    EXPECT_TRUE(client.connected());
    client.send(request);
    return client.read_response();
  }
  std::vector<InputEvent> events(std::size_t count) {
    std::vector<InputEvent> out;
    test::eventually(
        [&] {
          while (out.size() < count) {
            auto e = channel.second.try_receive();
            if (!e) break;
            out.push_back(*e);
          }
          return out.size() >= count;
        },
        5s);
    return out;
  }
  std::vector<InputEvent> no_more_events() {
    std::this_thread::sleep_for(100ms);
    std::vector<InputEvent> out;
    while (auto e = channel.second.try_receive()) out.push_back(*e);
    return out;
  }
};

const std::string K = "?k=" + std::string(TOKEN);

TEST_F(LocalServer, EveryMethodGetsTheSameAnswer) {
  start();
  for (const std::string method : {"GET", "POST", "PUT", "DELETE", "OPTIONS", "PATCH", "BREW"}) {
    const std::string response =
        exchange(method + " /cursor" + K + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(status_line(response), "HTTP/1.1 200 OK") << method;
    EXPECT_TRUE(has_header(response, "Content-Type: text/plain; charset=UTF-8")) << response;
    EXPECT_EQ(body_of(response), "0.5 0.5") << method;
  }
  Client client(server->port());
  client.send("HEAD /cursor" + K + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\nGET /cursor" + K +
              " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  const std::string head = client.read_response(5000ms, true);
  EXPECT_TRUE(has_header(head, "Content-Length: 7")) << head;
  EXPECT_EQ(body_of(head), "") << "a HEAD answer has no body";
  EXPECT_EQ(body_of(client.read_response()), "0.5 0.5") << "the next answer follows at once";
}

TEST_F(LocalServer, RoutesOverTheWire) {
  start();
  jpeg->publish({0xff, 0xd8, 0x01, 0xff, 0xd9});
  struct Case {
    std::string target;
    std::string status;
    std::string type;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"/frame.jpg", "HTTP/1.1 404 Not Found", "text/plain; charset=UTF-8", "Not found"},
      {"/frame.jpg" + K + "&t=17", "HTTP/1.1 200 OK", "image/jpeg", "\xff\xd8\x01\xff\xd9"},
      {"/" + std::string(TOKEN), "HTTP/1.1 200 OK", "text/html; charset=utf-8", "<p>viewer</p>"},
      {"/rtc/x" + K, "HTTP/1.1 200 OK", "text/html; charset=utf-8", "<p>rtc</p>"},
      {"/d3v9" + K, "HTTP/1.1 200 OK", "text/html; charset=utf-8", "<p>rtc</p>"},
      {"/input" + K.substr(0, K.size() - 1), "HTTP/1.1 404 Not Found", "text/plain; charset=UTF-8",
       "Not found"},
  };
  for (const Case& c : cases) {
    const std::string response = exchange("GET " + c.target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(status_line(response), c.status) << c.target;
    EXPECT_TRUE(has_header(response, "Content-Type: " + c.type)) << response;
    EXPECT_EQ(body_of(response), c.body) << c.target;
  }
}

TEST_F(LocalServer, InputBodiesReachTheChannelInOrder) {
  start();
  std::string response = exchange(
      "POST /input" + K + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 15\r\n\r\nmr 5 -3\r\nbad\ncl");
  EXPECT_EQ(body_of(response), "ok");
  EXPECT_EQ(events(2), (std::vector<InputEvent>{MoveRel{5, -3}, ClickLeft{}}));

  // Chunked, and several requests on one kept-alive connection.
  Client client(server->port());
  client.send(
      "POST /input" + K +
      " HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\ns 2\r\n3\r\n\ncr\r\n0\r\n\r\n");
  EXPECT_EQ(body_of(client.read_response()), "ok");
  client.send("GET /input" + K + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(body_of(client.read_response()), "ok");
  EXPECT_EQ(events(2), (std::vector<InputEvent>{Scroll{2}, ClickRight{}}));

  // Without the token nothing is applied.
  response = exchange("POST /input HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\ncl");
  EXPECT_EQ(status_line(response), "HTTP/1.1 404 Not Found");
  EXPECT_TRUE(no_more_events().empty());
}

TEST_F(LocalServer, BodyCutOffPartWayStillCounts) {
  start();
  Client client(server->port());
  client.send("POST /input" + K + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\ncl\nmr 1 1");
  client.finish_sending();
  EXPECT_EQ(events(2), (std::vector<InputEvent>{ClickLeft{}, MoveRel{1, 1}}));
}

TEST_F(LocalServer, HugeBodiesAreRefusedUnread) {
  start();
  Client declared(server->port());
  declared.send("POST /input" + K + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 104857600\r\n\r\ncl\n");
  const std::string response = declared.read_all();
  EXPECT_EQ(status_line(response), "HTTP/1.1 413 Payload Too Large");
  EXPECT_TRUE(has_header(response, "Connection: close")) << response;
  EXPECT_TRUE(declared.closed_by_server());

  Client chunked(server->port());
  chunked.send("POST /input" + K + " HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n");
  const std::string chunk(60 * 1024, 'x');
  char size_line[32];
  std::snprintf(size_line, sizeof(size_line), "%zx\r\n", chunk.size());
  chunked.send(std::string("3\r\ncl\n\r\n") + size_line + chunk + "\r\n" + size_line + chunk + "\r\n");
  EXPECT_EQ(status_line(chunked.read_all()), "HTTP/1.1 413 Payload Too Large");
  EXPECT_TRUE(no_more_events().empty()) << "nothing of a refused body is applied";
}

TEST_F(LocalServer, SlowAndIdleClientsDoNotHoldTheWorkers) {
  HttpLimits limits;
  limits.head_timeout = 500ms;
  start(limits);
  std::vector<std::unique_ptr<Client>> slow;
  for (int i = 0; i < 20; ++i) {
    slow.push_back(std::make_unique<Client>(server->port(), "127.0.0.2"));  // beside the good ones' share
    slow.back()->send("G");
  }
  // Good requests go through while the slow ones hang on.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(body_of(exchange("GET /cursor" + K + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")), "0.5 0.5");

  // A byte now and then does not keep a connection beyond its deadline.
  Client trickle(server->port());
  const std::string slow_head = "GET /cursor" + K + " HTTP/1.1\r\nX-Pad: " + std::string(200, 'a');
  bool dropped = false;
  for (std::size_t i = 0; i < slow_head.size() && !dropped; ++i) {
    dropped = !trickle.send(slow_head.substr(i, 1));
    trickle.read_all(100ms);
    dropped = dropped || trickle.closed_by_server();
  }
  EXPECT_TRUE(dropped) << "a trickling client is dropped at the head deadline";
  for (auto& client : slow) {
    client->read_all(2000ms);
    EXPECT_TRUE(client->closed_by_server());
  }
}

TEST_F(LocalServer, RebindingHostIsRefusedOverTheWire) {
  start();
  const std::string refused =
      exchange("GET /frame.jpg" + K + " HTTP/1.1\r\nHost: rebind.example:8080\r\n\r\n");
  EXPECT_EQ(status_line(refused), "HTTP/1.1 404 Not Found");
  EXPECT_EQ(body_of(refused), "Not found");
  const std::string input = exchange("POST /input" + K +
                                     " HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://evil.example\r\n"
                                     "Content-Length: 2\r\n\r\ncl");
  EXPECT_EQ(body_of(input), "Not found");
  EXPECT_TRUE(no_more_events().empty());
}

// Beyond the bounds a connection is closed unanswered; other addresses keep
// their share, and a connection that ends frees its place.
TEST_F(LocalServer, ConnectionsBeyondTheBoundsAreClosedAtOnce) {
  HttpLimits limits;
  limits.connections_per_address = 3;
  limits.connections_in_all = 5;
  start(limits);
  const std::string request = "GET /cursor" + K + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const auto served = [&](Client& client) {
    client.send(request);
    return body_of(client.read_response(2000ms)) == "0.5 0.5";
  };
  const auto closed_unanswered = [](Client& client) {
    return client.read_all(5000ms).empty() && client.closed_by_server();
  };
  std::vector<std::unique_ptr<Client>> open;
  for (int i = 0; i < 3; ++i) {
    open.push_back(std::make_unique<Client>(server->port()));
    EXPECT_TRUE(served(*open.back())) << i;
  }
  Client fourth(server->port());
  EXPECT_TRUE(closed_unanswered(fourth)) << "a fourth from one address";
  for (int i = 0; i < 2; ++i) {
    open.push_back(std::make_unique<Client>(server->port(), "127.0.0.2"));
    EXPECT_TRUE(served(*open.back())) << "another address, " << i;
  }
  Client sixth(server->port(), "127.0.0.3");
  EXPECT_TRUE(closed_unanswered(sixth)) << "a sixth in all";
  for (auto& client : open) EXPECT_TRUE(served(*client)) << "the admitted ones stay served";

  open.erase(open.begin());
  EXPECT_TRUE(test::eventually(
      [&] {
        Client again(server->port());
        return served(again);
      },
      5s))
      << "an ended connection frees its place";
}

// A resting tracker's next sample is awaited without a worker: with more
// such waits than workers, other routes are still answered.
TEST_F(LocalServer, CursorAwaitsTheNextSampleWithoutHoldingAWorker) {
  const CursorDemand::Clock::time_point frozen{std::chrono::hours(1)};
  cursor_demand = std::make_shared<CursorDemand>([frozen] { return frozen; });
  start();
  std::atomic<bool> release{false};
  std::thread tracker([&] {
    cursor_demand->rest_while_unused();  // until the first read
    while (!release.load()) std::this_thread::sleep_for(1ms);
    cursor->store({.x = 0.75F, .y = 0.5F});
    cursor_demand->sampled();
  });
  ASSERT_TRUE(test::eventually([&] { return cursor_demand->resting(); }, 5s));

  std::vector<std::unique_ptr<Client>> waiting;
  for (unsigned i = 0; i < 2 * HTTP_WORKER_COUNT; ++i) {
    waiting.push_back(std::make_unique<Client>(server->port()));
    waiting.back()->send("GET /cursor" + K + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  }
  jpeg->publish({0xff, 0xd9});
  EXPECT_EQ(body_of(exchange("GET /frame.jpg" + K + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")), "\xff\xd9");
  EXPECT_EQ(waiting.front()->read_response(50ms), "") << "answered before the fresh sample";

  release = true;
  for (auto& client : waiting) EXPECT_EQ(body_of(client->read_response()), "0.75 0.5");
  tracker.join();
}

TEST(LocalServerBind, TakenPortIsRefusedWithTheSystemText) {
  auto first = LocalHttpServer::bind("127.0.0.1:0");
  ASSERT_TRUE(first.has_value());
  const std::uint16_t port = (*first)->port();
  auto second = LocalHttpServer::bind("127.0.0.1:" + std::to_string(port));
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().message, "Address already in use");

  // Another program's listener that allows port sharing still keeps us out.
  const int other = ::socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  ::setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  ::setsockopt(other, SOL_SOCKET, SO_REUSEPORT, &on, sizeof(on));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(::listen(other, 4), 0);
  socklen_t len = sizeof(addr);
  ::getsockname(other, reinterpret_cast<sockaddr*>(&addr), &len);
  auto shared = LocalHttpServer::bind("127.0.0.1:" + std::to_string(ntohs(addr.sin_port)));
  EXPECT_FALSE(shared.has_value());
  ::close(other);

  for (const char* bad : {"127.0.0.1", "127.0.0.1:", "127.0.0.1:70000", "nohost:80", "127.0.0.1:8x"}) {
    EXPECT_FALSE(LocalHttpServer::bind(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace corvel
