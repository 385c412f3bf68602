// A data channel as the code above the WebRTC stack sees it. Each channel's
// logic (reports, video, audio, clipboard) is written against this, so it
// can be tested with a fake channel; the peer-connection file adapts the
// stack's channel to it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace corvel {

class DataChannel {
 public:
  virtual ~DataChannel() = default;
  // Queues one text message; false when refused (channel or connection
  // closed, message too large). A refusal is final for a closed channel.
  virtual bool send_text(std::string_view text) = 0;
  // Queues one binary message; false when refused, as for text.
  virtual bool send_bytes(std::span<const std::uint8_t> bytes) = 0;
  // Bytes queued on the channel and not yet transmitted.
  virtual std::uint64_t buffered_amount() = 0;
  // True once the connection is gone (closed or failed): every task of the
  // connection ends at its next look.
  virtual bool gone() = 0;
};

using DataChannelPtr = std::shared_ptr<DataChannel>;

}  // namespace corvel
