#include "engine_session.h"

#include <signal.h>

#include <cstdlib>

namespace corvel::e2e {

using namespace std::chrono_literals;
using nlohmann::json;

// The engine's STUN server: on the test network's far end, unanswered unless asked for.
constexpr const char* STUN_ADDRESS = "10.77.0.1";
constexpr std::uint16_t STUN_PORT = 3478;

EngineSession::EngineSession(const EngineSessionOptions& options) {
  folders_ = std::make_unique<test::UserFolders>();
  dir_ = std::make_unique<test::TempDir>();
  xvfb_ = std::make_unique<test::Xvfb>(options.two_monitors, options.screen_width, options.screen_height);
  if (options.with_pulse) pulse_ = std::make_unique<test::PulseServer>();
  ServiceOptions service_options;
  service_options.answer_turn_cred = options.with_turn;
  if (options.with_turn) {
    // On the test network's far end, beside the STUN address.
    service_options.turn.urls = {"turn:10.77.0.2:3479?transport=udp"};
    turn_reply_ = service_options.turn;
    turn_ = std::make_unique<test::TurnServer>("10.77.0.2", 3479, turn_reply_.username, turn_reply_.credential);
    if (!turn_->error().empty()) {
      error_ = turn_->error();
      return;
    }
  }
  if (options.with_stun) {
    stun_ = std::make_unique<StunResponder>(STUN_ADDRESS, STUN_PORT);
    if (!stun_->ok()) {
      error_ = "the STUN responder cannot listen";
      return;
    }
  }
  service_ = std::make_unique<SignalingService>(dir_->path(), service_options);
  // The browser starts meanwhile: it is the slowest part of the set-up.
  browsers_ = std::make_unique<BrowserViewers>();
  browsers_->call({{"op", "launch"}, {"browser", "main"}}, 0ms);

  test::ChildOptions child;
  child.env = folders_->env();
  child.env["DISPLAY"] = xvfb_->display();
  child.env["CORVEL_SIGNALING_URL"] = service_->url();
  child.env["CORVEL_EXTRA_CA_FILE"] = service_->ca_file().string();
  child.env["CORVEL_STUN_SERVER_URL"] = "stun:" + std::string(STUN_ADDRESS) + ":" + std::to_string(STUN_PORT);
  if (pulse_) child.env["PULSE_SERVER"] = pulse_->server();
  const test::CommandResult identity_run = test::run_command({CORVEL_HOST_BINARY, "--print-identity"}, child);
  const json identity = json::parse(identity_run.out, nullptr, false);
  if (identity_run.exit_code != 0 || !identity.is_object()) {
    error_ = "--print-identity: " + identity_run.out + identity_run.err;
    return;
  }
  host_id_ = identity.value("host_id", "");
  password_ = identity.value("password", "");

  child.capture_stdout = true;
  engine_ = std::make_unique<test::ChildProcess>(std::vector<std::string>{CORVEL_HOST_BINARY, "--no-tray"}, child);
  reader_ = std::thread([this] { read_engine(); });
  if (!wait_line("webrtc: registered as", 0, 30s)) {
    error_ = "the engine did not register:\n" + output();
    return;
  }
  // The service pairs viewers once it has the host's "register".
  for (;;) {
    auto text = service_->next_host_text(10000ms);
    if (!text) {
      error_ = "no register from the engine";
      return;
    }
    if (json::parse(*text, nullptr, false).value("type", "") == "register") break;
  }
}

EngineSession::~EngineSession() {
  browsers_.reset();
  if (engine_) engine_->kill_now(SIGTERM);
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  if (reader_.joinable()) reader_.join();
  engine_.reset();
}

std::string EngineSession::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

void EngineSession::read_engine() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stop_) return;
    }
    auto line = engine_->read_line(200);
    if (!line) continue;
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(*line));
    line_times_.push_back(std::chrono::system_clock::now());
    changed_.notify_all();
  }
}

std::size_t EngineSession::line_count() const {
  std::lock_guard lock(mutex_);
  return lines_.size();
}

std::optional<std::string> EngineSession::wait_line(const std::string& needle, std::size_t from,
                                                    std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  const auto end = std::chrono::steady_clock::now() + timeout;
  std::size_t looked = from;
  for (;;) {
    for (; looked < lines_.size(); ++looked) {
      if (lines_[looked].find(needle) != std::string::npos) return lines_[looked];
    }
    if (changed_.wait_until(lock, end) == std::cv_status::timeout) return std::nullopt;
  }
}

std::optional<std::chrono::system_clock::time_point> EngineSession::line_time(const std::string& needle,
                                                                             std::size_t from) const {
  std::lock_guard lock(mutex_);
  for (std::size_t i = from; i < lines_.size(); ++i) {
    if (lines_[i].find(needle) != std::string::npos) return line_times_[i];
  }
  return std::nullopt;
}

std::string EngineSession::output() const {
  std::lock_guard lock(mutex_);
  std::string all;
  for (const auto& line : lines_) all += line + "\n";
  return all;
}

json EngineSession::relay_only_ice() const {
  if (!turn_) return nullptr;
  return {{"iceServers", {{{"urls", turn_reply_.urls},
                           {"username", turn_reply_.username},
                           {"credential", turn_reply_.credential}}}},
          {"iceTransportPolicy", "relay"}};
}

bool EngineSession::connect(const std::string& id, const std::string& browser, const json& ice) {
  auto failed = [&](const std::string& why) {
    std::lock_guard lock(mutex_);
    error_ = "viewer " + id + ": " + why;
    return false;
  };
  if (!error().empty()) return false;
  const json loaded = browsers_->call({{"op", "load"}, {"id", id}, {"browser", browser}}, 60s);
  if (!loaded.value("ok", false)) return failed("load: " + loaded.dump());
  times_ = ConnectTimes{};
  times_.joined = std::chrono::system_clock::now();
  service_->viewer_join(host_id_);
  std::optional<std::string> offer;
  const auto offer_deadline = std::chrono::steady_clock::now() + 30s;
  while (!offer && std::chrono::steady_clock::now() < offer_deadline) {
    auto frame = service_->next_viewer_frame(1000ms);
    if (!frame) continue;
    json msg = json::parse(*frame, nullptr, false);
    if (msg.value("type", "") != "signal") continue;
    const std::string kind = msg["data"].value("kind", "");
    if (kind == "ice" && times_.first_candidate == ConnectTimes::TimePoint{})
      times_.first_candidate = std::chrono::system_clock::now();
    if (kind == "offer") {
      times_.offer = std::chrono::system_clock::now();
      offer = msg["data"]["sdp"].get<std::string>();
    }
  }
  if (!offer) return failed("no offer");
  json open = {{"op", "open"}, {"id", id}, {"browser", browser}, {"offer", *offer}, {"password", password_}};
  if (!ice.is_null()) open["ice"] = ice;
  json opened = browsers_->call(open, 60s);
  if (!opened.value("ok", false)) return failed("open: " + opened.dump());
  service_->viewer_send(
      json{{"type", "signal"}, {"data", {{"kind", "answer"}, {"sdp", opened["answer"]}}}}.dump());
  times_.answer_sent = std::chrono::system_clock::now();
  // Candidates are relayed until the page has proved the password.
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < end) {
    for (const json& c : browsers_->take_events(id, "candidate")) {
      service_->viewer_send(json{{"type", "signal"},
                                 {"data",
                                  {{"kind", "ice"},
                                   {"candidate", c["candidate"]},
                                   {"sdpMid", c.value("sdpMid", "")},
                                   {"sdpMLineIndex", c.value("sdpMLineIndex", 0)}}}}
                                .dump());
    }
    auto ctrl = browsers_->next_event(id, "ctrl", 100ms);
    if (ctrl && ctrl->value("text", "") == "auth ok\n") return true;
    if (ctrl) return failed("ctrl said " + ctrl->dump());
  }
  return failed("no \"auth ok\"");
}

}  // namespace corvel::e2e
