// The Windows engine's local viewer server under Wine, one engine for the
// group: the token, the page and "/cursor"; the hostile requests of the
// Linux engine's tests, with nothing of the refused ones applied; the
// connection bounds; and a second engine, which finds the first running.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/local_http_client.h"
#include "support/wine_engine.h"
#include "support/wine_environment.h"
#include "test/eventually.h"

namespace corvel::wine {
namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t PORT = 8080;
constexpr int SCREEN_WIDTH = 1920;  // the program's X server has one plain screen
constexpr int SCREEN_HEIGHT = 1080;
constexpr std::size_t PER_ADDRESS = 16;  // the server's bounds of open connections
constexpr std::size_t IN_ALL = 256;
const char* const RUNNING_LINE = "  Corvel Host v0.11.8 is RUNNING (tray).";
const std::string TOKEN(TEST_TOKEN);
const std::string OWN = "127.0.0.1:8080";

std::string host_name() {
  char name[256] = {};
  ::gethostname(name, sizeof(name) - 1);
  return name;
}

std::string get(const std::string& target) {
  return test::http_exchange_on(
             PORT, "GET " + target + " HTTP/1.1\r\nHost: " + OWN + "\r\nConnection: close\r\n\r\n", 30)
      .value_or("");
}

std::string post_input(const std::string& body) {
  return test::http_exchange_on(PORT,
                                "POST /input?k=" + TOKEN + " HTTP/1.1\r\nHost: " + OWN +
                                    "\r\nContent-Length: " + std::to_string(body.size()) +
                                    "\r\nConnection: close\r\n\r\n" + body,
                                30)
      .value_or("");
}

struct Point {
  int x = 0;
  int y = 0;
};

// Where "/cursor" puts the pointer, in pixels of the screen; none when it
// gives no two numbers.
std::optional<Point> cursor() {
  std::istringstream text(test::body_of(get("/cursor?k=" + TOKEN)));
  float x = 0;
  float y = 0;
  if (!(text >> x >> y)) return std::nullopt;
  return Point{static_cast<int>(std::lround(x * SCREEN_WIDTH)),
               static_cast<int>(std::lround(y * SCREEN_HEIGHT))};
}

bool cursor_reaches(Point p) {
  return test::eventually(
      [&] {
        const std::optional<Point> at = cursor();
        return at && at->x == p.x && at->y == p.y;
      },
      30s, 50ms);
}

class LocalServerUnderWine : public WineTest {
 protected:
  static void SetUpTestSuite() {
    WineTest::SetUpTestSuite();
    std::string why;
    const std::filesystem::path exe = windows_program("corvel-host.exe", why);
    if (exe.empty() || !WineEnvironment::get().error().empty()) return;
    engine_ = std::make_unique<WineEngine>(exe, std::vector<std::string>{"--no-tray"});
    running_ = engine_->wait_for_line(RUNNING_LINE, std::chrono::milliseconds(WINE_START_MS));
  }
  static void TearDownTestSuite() {
    engine_.reset();
    WineTest::TearDownTestSuite();
  }

  void SetUp() override {
    WineTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(running_) << (engine_ ? engine_->output() : "no engine");
  }

  static std::unique_ptr<WineEngine> engine_;
  static bool running_;
};

std::unique_ptr<WineEngine> LocalServerUnderWine::engine_;
bool LocalServerUnderWine::running_ = false;

// The value of header `name` in `response`, or empty.
std::string header(const std::string& response, const std::string& name) {
  const std::string head = response.substr(0, response.find("\r\n\r\n"));
  const std::size_t at = head.find("\r\n" + name + ": ");
  if (at == std::string::npos) return {};
  const std::size_t from = at + name.size() + 4;
  return head.substr(from, head.find("\r\n", from) - from);
}

TEST_F(LocalServerUnderWine, TokenPageAndCursor) {
  struct Row {
    std::string target;
    std::string status;
    std::string type;
    std::string body;  // the whole body; for pages a part of it; for the picture its first bytes
  };
  const std::string k = "?k=" + TOKEN;
  const std::string text = "text/plain; charset=UTF-8";
  const std::string html = "text/html; charset=utf-8";
  const std::vector<Row> rows = {
      {"/", test::HTTP_NOT_FOUND, text, "Not found"},
      {"/frame.jpg", test::HTTP_NOT_FOUND, text, "Not found"},
      {"/cursor", test::HTTP_NOT_FOUND, text, "Not found"},
      {"/input", test::HTTP_NOT_FOUND, text, "Not found"},
      {"/rtc", test::HTTP_NOT_FOUND, text, "Not found"},
      {"/?k=" + TOKEN.substr(0, TOKEN.size() - 1), test::HTTP_NOT_FOUND, text, "Not found"},
      {"/" + k, test::HTTP_OK, html, test::PAGE_TITLE},
      {"/anything/" + TOKEN, test::HTTP_OK, html, test::PAGE_TITLE},
      {"/rtc" + k, test::HTTP_OK, html, test::PAGE_TITLE},
      {"/" + std::string(TEST_ROOM) + k, test::HTTP_OK, html, test::PAGE_TITLE},
      // Desktop duplication does not run under Wine: empty, or a JPEG if some picture was made.
      {"/frame.jpg" + k, test::HTTP_OK, "image/jpeg", "\xFF\xD8"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.target);
    const std::string response = get(row.target);
    EXPECT_EQ(test::status_line(response), row.status) << response;
    EXPECT_EQ(header(response, "Content-Type"), row.type) << response;
    const std::string body = test::body_of(response);
    if (row.body == test::PAGE_TITLE) {
      EXPECT_NE(body.find(row.body), std::string::npos) << response;
    } else if (row.type == "image/jpeg") {
      EXPECT_TRUE(body.empty() || body.starts_with(row.body)) << response.substr(0, 200);
    } else {
      EXPECT_EQ(body, row.body);
    }
  }

  // "/cursor" follows the pointer that "/input" moves, through Wine's cursor.
  for (const Point p : {Point{100, 200}, Point{960, 540}, Point{1900, 1000}}) {
    EXPECT_EQ(test::body_of(post_input("ma " + std::to_string(p.x) + " " + std::to_string(p.y))), "ok");
    EXPECT_TRUE(cursor_reaches(p)) << p.x << "," << p.y;
  }
  EXPECT_EQ(header(get("/cursor" + k), "Content-Type"), text);
}

// Each "/input" row puts the pointer somewhere of its own; a relative move
// from the page's own origin follows it. Input is applied in order, so
// where that move ends shows whether the row was applied.
TEST_F(LocalServerUnderWine, HostileRequestsAreRefusedAndNothingOfThemIsApplied) {
  Point at{50, 50};
  ASSERT_EQ(test::body_of(post_input("ma 50 50")), "ok");
  ASSERT_TRUE(cursor_reaches(at));
  int row_number = 0;
  for (const test::HostileRequest& row : test::hostile_requests(TOKEN, host_name(), std::string(TEST_ROOM))) {
    SCOPED_TRACE(row.name);
    ++row_number;
    const Point own{100 + 60 * row_number, 400};
    const std::string body = row.input() ? "ma " + std::to_string(own.x) + " " + std::to_string(own.y) : "";
    const std::string response = test::http_exchange_on(PORT, row.text(body), 30).value_or("");
    EXPECT_EQ(test::status_line(response), row.status) << response;
    if (row.body == test::PAGE_TITLE) {
      EXPECT_NE(test::body_of(response).find(row.body), std::string::npos) << response;
    } else if (row.target.starts_with("/cursor") && !row.refused()) {
      EXPECT_NE(test::body_of(response).find(' '), std::string::npos) << response;
    } else {
      EXPECT_EQ(test::body_of(response), row.body);
    }
    if (!row.input()) continue;
    if (!row.refused()) at = own;
    ASSERT_EQ(test::body_of(post_input("mr 3 5")), "ok");
    at = {at.x + 3, at.y + 5};
    EXPECT_TRUE(cursor_reaches(at)) << "the pointer is at " << cursor().value_or(Point{}).x << ","
                                    << cursor().value_or(Point{}).y << ", not " << at.x << "," << at.y;
  }
}

int open_idle(const char* from) { return test::connect_from(PORT, from); }

// Whether the server has closed `fd` (it never sends on an idle connection).
bool closed_by_server(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  char byte;
  return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

class IdleConnections {
 public:
  IdleConnections() = default;
  ~IdleConnections() {
    for (int fd : fds_) ::close(fd);
  }
  IdleConnections(const IdleConnections&) = delete;
  IdleConnections& operator=(const IdleConnections&) = delete;
  bool open(const char* from, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      const int fd = open_idle(from);
      if (fd < 0) return false;
      fds_.push_back(fd);
    }
    return true;
  }
  std::size_t closed() const {
    std::size_t n = 0;
    for (int fd : fds_) n += closed_by_server(fd) ? 1 : 0;
    return n;
  }

 private:
  std::vector<int> fds_;
};

// One connection beyond a bound is closed at once (well before the idle
// time of 10 s that ends the admitted ones), while those admitted stay open.
bool excess_is_closed_while_admitted_stay(const char* from, const IdleConnections& admitted) {
  const int excess = open_idle(from);
  if (excess < 0) return false;
  const bool closed = test::eventually([&] { return closed_by_server(excess); }, 5s, 20ms);
  ::close(excess);
  return closed && admitted.closed() == 0;
}

TEST_F(LocalServerUnderWine, ConnectionsBeyondTheBoundsAreClosedAtOnce) {
  {
    IdleConnections one_address;
    ASSERT_TRUE(one_address.open("127.0.0.2", PER_ADDRESS));
    EXPECT_TRUE(excess_is_closed_while_admitted_stay("127.0.0.2", one_address)) << "per address";
    EXPECT_EQ(test::status_line(get("/cursor?k=" + TOKEN)), test::HTTP_OK) << "another address is served";
  }
  {
    IdleConnections many;
    std::vector<std::string> addresses;
    for (std::size_t i = 0; i < IN_ALL / PER_ADDRESS; ++i)
      addresses.push_back("127.0.1." + std::to_string(i + 1));
    for (const std::string& address : addresses) ASSERT_TRUE(many.open(address.c_str(), PER_ADDRESS));
    EXPECT_TRUE(excess_is_closed_while_admitted_stay("127.0.2.1", many)) << "in all";
  }
  EXPECT_TRUE(test::eventually([] { return test::status_line(get("/cursor?k=" + TOKEN)) == test::HTTP_OK; },
                               30s, 100ms))
      << "served again once the idle ones are gone";
}

TEST_F(LocalServerUnderWine, SecondEngineFindsTheFirstRunning) {
  const OneShotRun second = run_one_shot(engine_exe(), {});
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.lines,
            std::vector<std::string>{"Corvel Host is already running. You can close this window."})
      << second.err;
  EXPECT_EQ(test::status_line(get("/cursor?k=" + TOKEN)), test::HTTP_OK) << "the first still serves";
}

}  // namespace
}  // namespace corvel::wine
