// The "clip" channel of one viewer: the host's clipboard text goes out when
// the channel opens and on every change seen by polling; the viewer's
// "clip " lines are checked, cleaned and put on the host's clipboard.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "async/asio.h"
#include "handover/clip_echo_state.h"
#include "platform/clipboard.h"
#include "viewer/channels/channel_env.h"
#include "viewer/channels/data_channel.h"
#include "viewer/peer/peer_timing.h"
#include "viewer/peer/viewer_state.h"

namespace corvel {

inline constexpr std::chrono::milliseconds CLIPBOARD_POLL_INTERVAL{400};
inline constexpr std::size_t CLIP_BUFFER_LIMIT = 2'097'152;
inline constexpr std::chrono::milliseconds CLIP_APPLY_MIN_SPACING{250};
inline constexpr std::string_view CLIP_LINE_PREFIX = "clip ";
inline constexpr std::string_view CLIP_NO_TEXT_LINE = "clip\n";

// Viewer text made safe for the clipboard: no CR or LF at its end, no
// control characters but TAB and LF, no zero-width or direction marks.
std::string sanitize_viewer_text(std::string_view text);

// "clip " + base64 of the text's bytes + LF.
std::string clip_text_line(std::string_view text);

std::string clip_open_line();

struct ClipDeps {
  std::shared_ptr<ClipboardAccess> clipboard;
  // Where the clipboard calls run: they block.
  asio::any_io_executor blocking;
  std::function<std::chrono::steady_clock::time_point()> now;
  std::chrono::milliseconds poll_interval = CLIPBOARD_POLL_INTERVAL;
  PeerTiming timing;
};

// The engine's clipboard, the given blocking threads and the steady clock.
ClipDeps system_clip_deps(asio::any_io_executor blocking, const PeerTiming& timing);

class ClipChannel : public std::enable_shared_from_this<ClipChannel> {
 public:
  // `executor` runs the handlers (the connection's strand); `viewer` holds
  // the line buffer and the time of the last applied line.
  // An exception that leaves one of its coroutines goes to `end`.
  ClipChannel(asio::any_io_executor executor, std::shared_ptr<ViewerState> viewer,
              std::shared_ptr<ClipEchoState> echo, ClipDeps deps, ConnectionEnd end = {});

  // The channel opened (the stack says so once): once the viewer is
  // authenticated, sends the host's text and then its changes until the
  // connection is gone or a send fails.
  void clip_open_handler(DataChannelPtr channel);

  // One message from the viewer. Its lines are applied in order, after
  // those of earlier messages; `handled`, when given, runs once they are.
  void clip_message_handler(std::string_view message, std::function<void()> handled = {});

 private:
  struct Pending {
    std::vector<std::string> lines;
    std::function<void()> handled;
  };

  asio::awaitable<void> open_run(DataChannelPtr channel);
  asio::awaitable<void> apply_pending();
  asio::awaitable<void> apply_line(std::string line);

  asio::any_io_executor executor_;
  std::shared_ptr<ViewerState> viewer_;
  std::shared_ptr<ClipEchoState> echo_;
  ClipDeps deps_;
  ConnectionEnd end_;

  std::mutex pending_mutex_;  // the two below
  std::deque<Pending> pending_;
  bool applying_ = false;
};

// The "clip" channel's handlers for one connection: they run on its strand.
ChannelHandlers clip_channel_handlers(const ChannelEnv& env);

}  // namespace corvel
