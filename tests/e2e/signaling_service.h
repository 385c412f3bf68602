// A signaling service for tests, on loopback over TLS with a throw-away CA.
//
// A connection that sends {"type":"register",...} is a host; one that sends
// {"type":"join","code":...} is a viewer. A viewer's join becomes
// "viewer-joined" for the host registered under that code; the viewer's
// "signal" messages go to the host and the host's to the viewer, unchanged.
// "turn-cred" from a host is answered with the configured credential.
// Tests can also act as the viewer in-process (viewer_join / viewer_send /
// next_viewer_frame) and command the host connection.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "test_ca.h"

namespace corvel::e2e {

struct TurnReply {
  std::vector<std::string> urls{"turn:127.0.0.1:3478?transport=udp"};
  std::string username = "test-user";
  std::string credential = "test-credential";
};

struct ServiceOptions {
  // Certificate and key; empty: a fresh CA and a certificate for
  // "localhost" and 127.0.0.1 are made in the service's folder.
  std::optional<TestCertificate> certificate;
  TurnReply turn;
  bool answer_turn_cred = true;
};

// What the service saw from hosts, in order.
struct HostEvent {
  enum class Kind { Connected, Text, Pong, Disconnected };
  Kind kind;
  int connection;  // 1 for the first host connection, and so on
  std::string text;  // the frame text, or the pong payload
  std::chrono::steady_clock::time_point at;
};

class SignalingService {
 public:
  SignalingService(std::filesystem::path dir, ServiceOptions options = {});
  ~SignalingService();
  SignalingService(const SignalingService&) = delete;
  SignalingService& operator=(const SignalingService&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url() const;  // "wss://localhost:<port>"
  // The CA that signed the service's certificate (made by the service).
  const std::filesystem::path& ca_file() const { return ca_file_; }

  // Host side: the next event after those already taken; none on timeout.
  std::optional<HostEvent> next_host_event(std::chrono::milliseconds timeout);
  // The next text frame from a host, skipping other events.
  std::optional<std::string> next_host_text(std::chrono::milliseconds timeout);

  void send_to_host(const std::string& text);
  void send_binary_to_host(const std::string& bytes);
  void ping_host(const std::string& payload);
  void go_silent(bool silent);  // no frame at all reaches hosts
  void close_host();  // a close frame
  void drop_host();  // the TCP connection closed, no close frame
  void refuse_handshakes(bool refuse);  // upgrades answered with 403

  // Viewer side, in-process.
  void viewer_join(const std::string& code);
  void viewer_send(const std::string& text);
  std::optional<std::string> next_viewer_frame(std::chrono::milliseconds timeout);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
  std::filesystem::path ca_file_;
};

}  // namespace corvel::e2e
