#include "viewer/peer/webrtc_data_channel.h"

#include <rtc/datachannel.hpp>

#include <mutex>

namespace corvel {

void ConnectionLife::end() {
  std::unique_lock lock(mutex_);
  ended_ = true;
}

bool ConnectionLife::ended() const {
  std::shared_lock lock(mutex_);
  return ended_;
}

WebrtcDataChannel::WebrtcDataChannel(std::shared_ptr<rtc::DataChannel> channel, std::string label,
                                     std::shared_ptr<ConnectionLife> life)
    : channel_(std::move(channel)), label_(std::move(label)), life_(std::move(life)) {}

// The stack queues what it cannot send at once (its false means "queued"); a
// channel that is not open, or a message over the size the viewer takes, is
// thrown as an error: that send is refused, and the channel stays usable.
bool WebrtcDataChannel::send_text(std::string_view text) {
  std::shared_lock lock(life_->mutex_);
  if (life_->ended_) return false;
  try {
    channel_->send(std::string(text));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool WebrtcDataChannel::send_bytes(std::span<const std::uint8_t> bytes) {
  std::shared_lock lock(life_->mutex_);
  if (life_->ended_) return false;
  try {
    channel_->send(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::uint64_t WebrtcDataChannel::buffered_amount() { return channel_->bufferedAmount(); }

bool WebrtcDataChannel::gone() { return life_->ended(); }

}  // namespace corvel
