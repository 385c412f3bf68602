// A scripted peer connection for signaling tests: it records what it is
// asked to do, trickles its candidates when the offer is set and completes
// every step at once, on the caller's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "viewer/peer/peer_builder.h"
#include "viewer/peer/peer_connection.h"
#include "handover/signal_outbox.h"
#include "viewer/signaling/signaling_messages.h"
#include "viewer/signaling/turn_credential.h"

namespace corvel::test {

struct FakePeerScript {
  std::vector<std::string> local_candidates{
      "candidate:1 1 UDP 2122252543 10.0.0.2 50000 typ host",
      "candidate:2 1 UDP 1686052607 203.0.113.7 50001 typ srflx raddr 10.0.0.2 rport 50000"};
  std::string offer_sdp =
      "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nm=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n";
  std::optional<std::string> build_error;
  std::optional<std::string> offer_error;
  std::optional<std::string> answer_error;
  bool refuse_candidates = false;
  // The offer completes only when the test calls release_offer().
  bool hold_offer = false;
};

struct AddedCandidate {
  std::string candidate;
  std::optional<std::string> sdp_mid;
  std::optional<std::uint16_t> sdp_mline_index;
  friend bool operator==(const AddedCandidate&, const AddedCandidate&) = default;
};

class FakePeerConnection : public PeerConnection {
 public:
  FakePeerConnection(FakePeerScript script, SignalOutboxHandle outbox,
                     std::optional<TurnCredential> turn_at_build)
      : script_(std::move(script)), outbox_(std::move(outbox)), turn_at_build_(std::move(turn_at_build)) {}

  void create_offer(std::function<void(Result<std::string>)> done) override {
    if (script_.offer_error) return done(fail(*script_.offer_error));
    if (script_.hold_offer) {
      std::lock_guard lock(mutex_);
      held_offer_ = std::move(done);
      return;
    }
    done(script_.offer_sdp);
  }
  // Completes a held offer; false when none is waiting.
  bool release_offer() {
    std::function<void(Result<std::string>)> done;
    {
      std::lock_guard lock(mutex_);
      done = std::move(held_offer_);
    }
    if (!done) return false;
    done(script_.offer_sdp);
    return true;
  }
  bool offer_held() {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(held_offer_);
  }
  void set_local_offer(const std::string& sdp, std::function<void(Result<void>)> done) override {
    {
      std::lock_guard lock(mutex_);
      local_sdp_ = sdp;
    }
    done({});
    // Gathering: each candidate trickled, then the end, then completion.
    for (const auto& candidate : script_.local_candidates) trickle_local_candidate(candidate, outbox_);
    trickle_local_candidate(std::nullopt, outbox_);
    std::function<void(bool)> fire;
    {
      std::lock_guard lock(mutex_);
      for (const auto& candidate : script_.local_candidates) *local_sdp_ += "a=" + candidate + "\r\n";
      gathered_ = true;
      fire = std::move(on_gathered_);
    }
    if (fire) fire(true);
  }
  void on_gathering_complete(std::function<void(bool)> fired) override {
    std::unique_lock lock(mutex_);
    if (gathered_) {
      lock.unlock();
      fired(true);
      return;
    }
    on_gathered_ = std::move(fired);
  }
  std::optional<std::string> local_description_sdp() override {
    std::lock_guard lock(mutex_);
    return local_sdp_;
  }
  void set_remote_answer(const std::string& sdp, std::function<void(Result<void>)> done) override {
    {
      std::lock_guard lock(mutex_);
      answers_.push_back(sdp);
    }
    if (closed()) return done(fail(CLOSED_ERROR));
    if (script_.answer_error) return done(fail(*script_.answer_error));
    done({});
  }
  void add_ice_candidate(const std::string& candidate, std::optional<std::string> sdp_mid,
                         std::optional<std::uint16_t> sdp_mline_index,
                         std::function<void(Result<void>)> done) override {
    {
      std::lock_guard lock(mutex_);
      candidates_.push_back({candidate, std::move(sdp_mid), sdp_mline_index});
    }
    if (closed()) return done(fail(CLOSED_ERROR));
    if (script_.refuse_candidates) return done(fail("candidate refused"));
    done({});
  }
  void close_later() override {
    std::lock_guard lock(mutex_);
    ++close_calls_;
    closed_ = true;
  }
  // The connection ended on its own (the viewer left, the watchdog fired).
  void close_now() {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  bool closed() {
    std::lock_guard lock(mutex_);
    return closed_;
  }
  int close_calls() {
    std::lock_guard lock(mutex_);
    return close_calls_;
  }
  static constexpr const char* CLOSED_ERROR = "the peer connection is closed";

  std::vector<std::string> answers() {
    std::lock_guard lock(mutex_);
    return answers_;
  }
  std::vector<AddedCandidate> candidates() {
    std::lock_guard lock(mutex_);
    return candidates_;
  }
  const SignalOutboxHandle& outbox() const { return outbox_; }
  const std::optional<TurnCredential>& turn_at_build() const { return turn_at_build_; }

 private:
  FakePeerScript script_;
  SignalOutboxHandle outbox_;
  std::optional<TurnCredential> turn_at_build_;
  std::mutex mutex_;
  std::function<void(Result<std::string>)> held_offer_;
  std::optional<std::string> local_sdp_;
  bool gathered_ = false;
  std::function<void(bool)> on_gathered_;
  std::vector<std::string> answers_;
  std::vector<AddedCandidate> candidates_;
  bool closed_ = false;
  int close_calls_ = 0;
};

// Builds fake peers with one script and keeps every one it built.
class FakePeerFactory : public std::enable_shared_from_this<FakePeerFactory> {
 public:
  explicit FakePeerFactory(FakePeerScript script = {}) : script_(std::move(script)) {}

  PeerBuilder builder() {
    return [self = shared_from_this()](const RtcHostContext&, SignalOutboxHandle outbox,
                                       std::shared_ptr<TurnCredSlot> turn_slot,
                                       std::function<void(Result<PeerConnectionPtr>)> done) {
      if (self->script_.build_error) return done(fail(*self->script_.build_error));
      auto peer = std::make_shared<FakePeerConnection>(self->script_, std::move(outbox),
                                                       turn_slot ? turn_slot->copy() : std::nullopt);
      {
        std::lock_guard lock(self->mutex_);
        self->built_.push_back(peer);
      }
      done(PeerConnectionPtr(peer));
    };
  }
  std::vector<std::shared_ptr<FakePeerConnection>> built() {
    std::lock_guard lock(mutex_);
    return built_;
  }

 private:
  FakePeerScript script_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<FakePeerConnection>> built_;
};

}  // namespace corvel::test
