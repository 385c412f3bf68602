#include "viewer/channels/clip_channel.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <span>
#include <utility>

#include "async/blocking_call.h"
#include "async/completion.h"
#include "common/trim.h"
#include "common/utf8.h"
#include "core/base64.h"
#include "core/clipboard.h"
#include "core/output.h"
#include "viewer/channels/line_buffer.h"
#include "viewer/peer/viewer_tasks.h"

namespace corvel {
namespace {

using Clock = std::chrono::steady_clock;

bool dropped_from_viewer_text(char32_t c) {
  if (c < 0x20) return c != U'\t' && c != U'\n';
  return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
         c == 0xFEFF;
}

}  // namespace

std::string sanitize_viewer_text(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  const std::optional<std::u32string> chars = decode_utf8(text);
  if (!chars) return {};
  std::u32string kept;
  kept.reserve(chars->size());
  std::copy_if(chars->begin(), chars->end(), std::back_inserter(kept),
               [](char32_t c) { return !dropped_from_viewer_text(c); });
  return encode_utf8(kept);
}

std::string clip_text_line(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  return std::string(CLIP_LINE_PREFIX) + base64_encode(std::span(bytes, text.size())) + "\n";
}

std::string clip_open_line() { return "webrtc: clip channel open"; }

ClipDeps system_clip_deps(asio::any_io_executor blocking, const PeerTiming& timing) {
  ClipDeps deps;
  deps.clipboard = std::shared_ptr<ClipboardAccess>(&system_clipboard(), [](ClipboardAccess*) {});
  deps.blocking = std::move(blocking);
  deps.now = [] { return Clock::now(); };
  deps.timing = timing;
  return deps;
}

ClipChannel::ClipChannel(asio::any_io_executor executor, std::shared_ptr<ViewerState> viewer,
                         std::shared_ptr<ClipEchoState> echo, ClipDeps deps, ConnectionEnd end)
    : executor_(std::move(executor)), viewer_(std::move(viewer)), echo_(std::move(echo)),
      deps_(std::move(deps)), end_(std::move(end)) {}

// The spawning function objects hold the channel until their run returns.
void ClipChannel::clip_open_handler(DataChannelPtr channel) {
  auto self = shared_from_this();
  asio::co_spawn(
      executor_, [self, channel]() { return self->open_run(channel); }, ends_connection_on_exception(end_));
}

asio::awaitable<void> ClipChannel::open_run(DataChannelPtr channel) {
  auto wait = await_completion<bool>([this](std::function<void(bool)> done) {
    wait_authenticated(executor_, viewer_, deps_.timing, std::move(done));
  });
  const bool authenticated = co_await std::move(wait);
  if (!authenticated) co_return;
  print_line(clip_open_line());

  // The sequence number is taken before the first read, so a change that
  // lands between the two is reported by the first poll, not lost.
  struct FirstLook {
    std::uint32_t sequence = 0;
    std::optional<std::string> text;
  };
  const std::shared_ptr<ClipboardAccess> clipboard = deps_.clipboard;
  auto first_task = run_blocking(deps_.blocking, [clipboard] {
    FirstLook look;
    look.sequence = clipboard->sequence_number();
    look.text = clipboard_get_text(*clipboard);
    return look;
  });
  const std::optional<FirstLook> first = co_await std::move(first_task);
  std::uint32_t last = 0;
  if (first) {
    last = first->sequence;
    // A failed send here is ignored: the loop's next send decides.
    if (first->text && first->text->size() <= CLIP_TEXT_MAX_BYTES)
      (void)channel->send_text(clip_text_line(*first->text));
  }

  asio::steady_timer timer(executor_);
  for (;;) {
    if (channel->gone()) co_return;
    const std::shared_ptr<ClipEchoState> echo = echo_;
    const auto now = deps_.now;
    auto poll_task = run_blocking(deps_.blocking, [clipboard, echo, now, last] {
      std::uint32_t sequence = last;
      ClipPollResult result = clipboard_poll(*clipboard, *echo, sequence, now);
      return std::make_pair(std::move(result), sequence);
    });
    const std::optional<std::pair<ClipPollResult, std::uint32_t>> polled = co_await std::move(poll_task);
    if (polled) {
      last = polled->second;
      const ClipPollResult& change = polled->first;
      if (change.kind == ClipPollResult::Kind::Text && change.text.size() <= CLIP_TEXT_MAX_BYTES) {
        if (!channel->send_text(clip_text_line(change.text))) co_return;
      } else if (change.kind == ClipPollResult::Kind::NoText) {
        if (!channel->send_text(CLIP_NO_TEXT_LINE)) co_return;
      }
    }
    timer.expires_after(deps_.poll_interval);
    boost::system::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
}

void ClipChannel::clip_message_handler(std::string_view message, std::function<void()> handled) {
  std::vector<std::string> lines;
  if (viewer_->authenticated.load()) {
    lines = viewer_->clip_line_buffer.with(
        [&](std::string& buffer) { return take_buffered_lines(buffer, message, CLIP_BUFFER_LIMIT); });
    std::erase_if(lines, [](const std::string& line) { return !line.starts_with(CLIP_LINE_PREFIX); });
  }
  if (lines.empty() && !handled) return;
  bool start = false;
  {
    std::lock_guard lock(pending_mutex_);
    pending_.push_back(Pending{std::move(lines), std::move(handled)});
    start = !std::exchange(applying_, true);
  }
  if (start) {
    auto self = shared_from_this();
    asio::co_spawn(
        executor_, [self]() { return self->apply_pending(); }, ends_connection_on_exception(end_));
  }
}

asio::awaitable<void> ClipChannel::apply_pending() {
  for (;;) {
    Pending next;
    {
      std::lock_guard lock(pending_mutex_);
      if (pending_.empty()) {
        applying_ = false;
        break;
      }
      next = std::move(pending_.front());
      pending_.pop_front();
    }
    for (const std::string& line : next.lines) {
      auto step = apply_line(line);
      co_await std::move(step);
    }
    if (next.handled) next.handled();
  }
}

asio::awaitable<void> ClipChannel::apply_line(std::string line) {
  // The spacing is taken before the payload is looked at: a rejected line
  // also starts a new interval.
  const Clock::time_point now = deps_.now();
  const bool spaced = viewer_->clip_last_apply.with([&](Clock::time_point& last) {
    if (now - last < CLIP_APPLY_MIN_SPACING) return false;
    last = now;
    return true;
  });
  if (!spaced) co_return;

  const std::optional<std::vector<std::uint8_t>> bytes =
      base64_decode(trim_unicode_space(std::string_view(line).substr(CLIP_LINE_PREFIX.size())));
  if (!bytes || bytes->size() > CLIP_TEXT_MAX_BYTES) co_return;
  const std::string decoded(bytes->begin(), bytes->end());
  if (!is_valid_utf8(decoded)) co_return;
  std::string text = sanitize_viewer_text(decoded);
  if (text.empty()) co_return;

  const std::shared_ptr<ClipboardAccess> clipboard = deps_.clipboard;
  const std::shared_ptr<ClipEchoState> echo = echo_;
  const auto clock = deps_.now;
  auto set_task = run_blocking(deps_.blocking, [clipboard, echo, clock, text = std::move(text)] {
    return clipboard_set_text(*clipboard, text, *echo, clock);
  });
  (void)co_await std::move(set_task);  // its result is the clipboard's own report
}

ChannelHandlers clip_channel_handlers(const ChannelEnv& env) {
  auto clip = std::make_shared<ClipChannel>(env.strand, env.viewer, env.host.clip_echo,
                                            system_clip_deps(env.blocking, env.timing), env.end);
  return ChannelHandlers{
      .open = [clip](DataChannelPtr channel) { clip->clip_open_handler(std::move(channel)); },
      .message = [clip](DataChannelPtr /*channel*/, std::string bytes) { clip->clip_message_handler(bytes); },
  };
}

}  // namespace corvel
