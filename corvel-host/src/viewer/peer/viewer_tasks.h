// The timed tasks of one viewer connection, run on an Asio executor.
#pragma once

#include <functional>
#include <memory>

#include "async/asio.h"
#include "core/shared_state.h"
#include "viewer/channels/ctrl_session.h"
#include "viewer/channels/data_channel.h"
#include "viewer/peer/connection_end.h"
#include "viewer/peer/peer_timing.h"
#include "viewer/peer/viewer_state.h"

namespace corvel {

// Gives true as soon as a look sees `authenticated`, false after the last
// poll interval without it (a plain timed poll).
void wait_authenticated(boost::asio::any_io_executor executor, std::shared_ptr<ViewerState> viewer,
                        const PeerTiming& timing, std::function<void(bool)> done);

// After authentication: "dim", "mons", then "cur" on "ctrl" whenever the
// cursor moved, until the connection is gone or a "cur" send fails. An
// exception that leaves the task goes to `end`.
void run_ctrl_reports(boost::asio::any_io_executor executor, std::shared_ptr<ViewerState> viewer,
                      const RtcHostContext& host, const PeerTiming& timing, DataChannelPtr ctrl,
                      ConnectionEnd end);

// Closes the connection after the watchdog delay unless the viewer proved
// the password by then or the connection no longer exists. An exception
// that leaves the watchdog goes to `end`.
void start_auth_watchdog(boost::asio::any_io_executor executor, std::shared_ptr<ViewerState> viewer,
                         const PeerTiming& timing, std::weak_ptr<CtrlPort> connection, ConnectionEnd end);

}  // namespace corvel
