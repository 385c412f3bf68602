// A data channel of the WebRTC stack behind the channel interface. Every
// channel of a connection shares one ConnectionLife: once it has ended, sends
// are refused without touching the stack and gone() is true.
#pragma once

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>

#include "viewer/channels/data_channel.h"

namespace rtc {
class DataChannel;
}

namespace corvel {

class ConnectionLife {
 public:
  // Returns once no send is in progress; later sends are refused.
  void end();
  bool ended() const;

 private:
  friend class WebrtcDataChannel;
  mutable std::shared_mutex mutex_;
  bool ended_ = false;
};

class WebrtcDataChannel final : public DataChannel {
 public:
  WebrtcDataChannel(std::shared_ptr<rtc::DataChannel> channel, std::string label,
                    std::shared_ptr<ConnectionLife> life);
  WebrtcDataChannel(const WebrtcDataChannel&) = delete;
  WebrtcDataChannel& operator=(const WebrtcDataChannel&) = delete;

  const std::string& label() const { return label_; }
  rtc::DataChannel& stack_channel() { return *channel_; }
  bool send_text(std::string_view text) override;
  bool send_bytes(std::span<const std::uint8_t> bytes) override;
  std::uint64_t buffered_amount() override;
  bool gone() override;

 private:
  std::shared_ptr<rtc::DataChannel> channel_;
  std::string label_;
  std::shared_ptr<ConnectionLife> life_;
};

}  // namespace corvel
