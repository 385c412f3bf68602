#include "viewer/peer/viewer_tasks.h"

#include <cstdint>
#include <optional>

#include "core/output.h"
#include "viewer/channels/ctrl_lines.h"

namespace corvel {
namespace {

using namespace std::chrono_literals;

constexpr auto FRESH_POLL_INTERVAL = 1ms;

struct AuthPoll : std::enable_shared_from_this<AuthPoll> {
  AuthPoll(boost::asio::any_io_executor ex, std::shared_ptr<ViewerState> v, const PeerTiming& t,
           std::function<void(bool)> d)
      : timer(std::move(ex)), viewer(std::move(v)), interval(t.auth_wait_poll_interval),
        remaining(t.auth_wait_polls), done(std::move(d)) {}

  void look() {
    if (viewer->authenticated.load()) return done(true);
    if (remaining == 0) return done(false);
    --remaining;
    timer.expires_after(interval);
    timer.async_wait([self = shared_from_this()](const boost::system::error_code&) {
      if (self->remaining == 0) return self->done(false);  // no look after the last sleep
      self->look();
    });
  }

  boost::asio::steady_timer timer;
  std::shared_ptr<ViewerState> viewer;
  std::chrono::milliseconds interval;
  std::uint32_t remaining;
  std::function<void(bool)> done;
};

struct CursorReports : std::enable_shared_from_this<CursorReports> {
  CursorReports(boost::asio::any_io_executor ex, const RtcHostContext& h, const PeerTiming& t,
                DataChannelPtr s, ConnectionEnd e)
      : timer(std::move(ex)), cursor(h.cursor_pixel_pos), demand(h.cursor_demand),
        interval(t.cursor_report_interval), ctrl(std::move(s)), end(std::move(e)) {}

  void step() {
    if (ctrl->gone()) return;
    // A resting tracker is woken; its old position is not reported.
    if (!demand->poll_fresh(fresh)) return again(FRESH_POLL_INTERVAL);
    const std::uint64_t pos = cursor->load();
    if (pos != last) {
      last = pos;
      if (!ctrl->send_text(cur_report(pos))) return;
    }
    again(interval);
  }

  void again(std::chrono::milliseconds after) {
    timer.expires_after(after);
    timer.async_wait(
        guarded(end, [self = shared_from_this()](const boost::system::error_code&) { self->step(); }));
  }

  boost::asio::steady_timer timer;
  std::shared_ptr<std::atomic<std::uint64_t>> cursor;
  std::shared_ptr<CursorDemand> demand;
  std::optional<CursorDemand::Pending> fresh;
  std::chrono::milliseconds interval;
  DataChannelPtr ctrl;
  ConnectionEnd end;
  std::uint64_t last = UINT64_MAX;
};

}  // namespace

void wait_authenticated(boost::asio::any_io_executor executor, std::shared_ptr<ViewerState> viewer,
                        const PeerTiming& timing, std::function<void(bool)> done) {
  auto poll = std::make_shared<AuthPoll>(executor, std::move(viewer), timing, std::move(done));
  boost::asio::post(executor, [poll] { poll->look(); });
}

void run_ctrl_reports(boost::asio::any_io_executor executor, std::shared_ptr<ViewerState> viewer,
                      const RtcHostContext& host, const PeerTiming& timing, DataChannelPtr ctrl,
                      ConnectionEnd end) {
  auto reports = std::make_shared<CursorReports>(executor, host, timing, ctrl, end);
  const std::string dim = dim_report(host.primary_width, host.primary_height);
  const std::string mons = mons_report(host.display_count);
  wait_authenticated(executor, std::move(viewer), timing,
                     guarded(std::move(end), [reports, ctrl, dim, mons](bool authenticated) {
                       if (!authenticated) return;
                       (void)ctrl->send_text(dim);
                       (void)ctrl->send_text(mons);
                       reports->step();
                     }));
}

void start_auth_watchdog(boost::asio::any_io_executor executor, std::shared_ptr<ViewerState> viewer,
                         const PeerTiming& timing, std::weak_ptr<CtrlPort> connection, ConnectionEnd end) {
  auto timer = std::make_shared<boost::asio::steady_timer>(executor, timing.auth_watchdog_delay);
  timer->async_wait(
      guarded(std::move(end), [timer, viewer = std::move(viewer),
                               connection = std::move(connection)](const boost::system::error_code&) {
        if (viewer->authenticated.load()) return;
        const std::shared_ptr<CtrlPort> peer = connection.lock();
        if (!peer) return;
        print_line(watchdog_line());
        peer->close();
      }));
}

}  // namespace corvel
