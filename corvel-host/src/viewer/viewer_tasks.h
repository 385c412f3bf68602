// The timed tasks of one viewer connection, run on an Asio executor.
#pragma once

#include <functional>
#include <memory>

#include "core/shared_state.h"
#include "viewer/asio.h"
#include "viewer/ctrl_session.h"
#include "viewer/peer_timing.h"
#include "viewer/viewer_state.h"

namespace corvel {

// Gives true as soon as a look sees `authenticated`, false after the last
// poll interval without it (a plain timed poll).
void wait_authenticated(boost::asio::any_io_executor executor,
                        std::shared_ptr<ViewerState> viewer, const PeerTiming& timing,
                        std::function<void(bool)> done);

// What the report task needs of the "ctrl" channel.
class ReportSink {
 public:
  virtual ~ReportSink() = default;
  virtual bool send_text(std::string_view text) = 0;
  // True once the connection is gone: the task ends without sending.
  virtual bool gone() = 0;
};

// After authentication: "dim", "mons", then "cur" whenever the cursor moved.
void run_ctrl_reports(boost::asio::any_io_executor executor, std::shared_ptr<ViewerState> viewer,
                      const RtcHostContext& host, const PeerTiming& timing,
                      std::shared_ptr<ReportSink> sink);

// Closes the connection after the watchdog delay unless the viewer proved
// the password by then or the connection no longer exists.
void start_auth_watchdog(boost::asio::any_io_executor executor,
                         std::shared_ptr<ViewerState> viewer, const PeerTiming& timing,
                         std::weak_ptr<CtrlPort> connection);

}  // namespace corvel
