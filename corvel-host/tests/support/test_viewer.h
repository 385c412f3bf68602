// A viewer peer on webrtcbin for protocol tests: answers the host's offer,
// trickles its candidates through a callback, receives the host's channels
// and sends text on them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvel::test {

struct ReceivedChannel {
  std::string label;
  bool ordered = true;
  int max_retransmits = -1;
};

class TestViewer {
 public:
  TestViewer();
  ~TestViewer();
  TestViewer(const TestViewer&) = delete;
  TestViewer& operator=(const TestViewer&) = delete;

  // True where the viewer runs on the engine's own WebRTC stack, whose
  // threads and logger the two then share.
  static bool on_the_engine_stack();

  // Gets each local candidate ("candidate:..."); set before answer().
  void on_candidate(std::function<void(std::string)> f) { on_candidate_ = std::move(f); }
  // Applies the offer and gives the answer SDP (empty on failure).
  std::string answer(const std::string& offer_sdp);
  void add_candidate(const std::string& candidate, unsigned mline_index = 0);

  // Channels announced by the host, in arrival order, once `count` arrived.
  std::optional<std::vector<ReceivedChannel>> wait_channels(std::size_t count,
                                                            std::chrono::milliseconds timeout);
  bool send(const std::string& label, const std::string& text);
  bool send_bytes(const std::string& label, const std::string& bytes);
  // The next message received on `label`, none after `timeout`.
  std::optional<std::string> next_message(const std::string& label, std::chrono::milliseconds timeout);
  // Opens a channel of the viewer's own (after the answer), as a page may.
  bool open_channel(const std::string& label);
  // Whether a channel that open_channel() opened has closed.
  bool channel_closed(const std::string& label);
  // The certificate the host's DTLS showed (PEM), once the connection is up.
  std::optional<std::string> remote_certificate_pem();
  // Stops the peer abruptly, as a closed browser tab does.
  void stop();

  struct State;
  void on_candidate_public(const std::string& candidate);

 private:
  State* s_;
  std::function<void(std::string)> on_candidate_;
};

}  // namespace corvel::test
