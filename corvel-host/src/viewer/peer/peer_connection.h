// What the signaling side needs of one WebRTC peer connection. The stack's
// back-end implements it; signaling tests use a fake. Completions may run on
// any thread (the WebRTC stack's own); they must not block.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/error.h"

namespace corvel {

class PeerConnection {
 public:
  virtual ~PeerConnection() = default;

  // Creates an offer; `done` gets its SDP text or the stack's error.
  virtual void create_offer(std::function<void(Result<std::string>)> done) = 0;
  // Sets an offer SDP as the local description (starts ICE gathering).
  virtual void set_local_offer(const std::string& sdp, std::function<void(Result<void>)> done) = 0;
  // `fired` runs once when ICE gathering is complete (at once if it already is),
  // or with false when it can no longer complete (connection gone).
  virtual void on_gathering_complete(std::function<void(bool completed)> fired) = 0;
  // The pending local description's SDP if any, else the current one's; none without one.
  virtual std::optional<std::string> local_description_sdp() = 0;
  // Parses `sdp` as an answer and sets it as the remote description; a parse
  // failure or a refusal is an error.
  virtual void set_remote_answer(const std::string& sdp, std::function<void(Result<void>)> done) = 0;
  // Adds a remote ICE candidate (no username fragment).
  virtual void add_ice_candidate(const std::string& candidate, std::optional<std::string> sdp_mid,
                                 std::optional<std::uint16_t> sdp_mline_index,
                                 std::function<void(Result<void>)> done) = 0;
  // Closes the connection off the caller's thread; returns at once. A closed
  // connection refuses every later answer and candidate.
  virtual void close_later() = 0;
};

using PeerConnectionPtr = std::shared_ptr<PeerConnection>;

}  // namespace corvel
