#include "engine_session.h"

#include <signal.h>

#include <cstdlib>

#include "viewer_join.h"

namespace corvel::e2e {

using namespace std::chrono_literals;
using nlohmann::json;

EngineSession::EngineSession(const EngineSessionOptions& options) {
  folders_ = std::make_unique<test::UserFolders>();
  dir_ = std::make_unique<test::TempFolder>();
  xvfb_ = std::make_unique<test::Xvfb>(options.two_monitors, options.screen_width, options.screen_height);
  if (options.with_pulse) pulse_ = std::make_unique<test::PulseServer>();
  ServiceOptions service_options;
  service_options.answer_turn_cred = options.with_turn;
  if (options.with_turn) {
    // On the test network's far end, beside the STUN address.
    service_options.turn.urls = {"turn:10.77.0.2:3479?transport=udp"};
    turn_reply_ = service_options.turn;
    turn_ =
        std::make_unique<test::TurnServer>("10.77.0.2", 3479, turn_reply_.username, turn_reply_.credential);
    if (!turn_->error().empty()) {
      error_ = turn_->error();
      return;
    }
  }
  if (options.with_stun) {
    stun_ = std::make_unique<StunResponder>();
    if (!stun_->ok()) {
      error_ = "the STUN responder cannot listen";
      return;
    }
  }
  service_ = std::make_unique<SignalingService>(dir_->path(), service_options);
  // The browser starts meanwhile: it is the slowest part of the set-up.
  browsers_ = std::make_unique<BrowserViewers>();
  browsers_->call({{"op", "launch"}, {"browser", "main"}}, 0ms);

  if (options.before_engine) {
    error_ = options.before_engine(xvfb_->display());
    if (!error_.empty()) return;
  }
  const std::string engine_path = options.engine_path.empty() ? CORVEL_HOST_BINARY : options.engine_path;
  test::ChildOptions child;
  child.env = folders_->env();
  for (const auto& [name, value] : options.engine_env) child.env[name] = value;
  child.env["DISPLAY"] = xvfb_->display();
  child.env["CORVEL_SIGNALING_URL"] = service_->url();
  child.env["CORVEL_EXTRA_CA_FILE"] = service_->ca_file().string();
  child.env["CORVEL_STUN_SERVER_URL"] = TEST_STUN_URL;
  if (pulse_) child.env["PULSE_SERVER"] = pulse_->server();
  std::vector<std::string> identity_argv = options.launcher;
  identity_argv.insert(identity_argv.end(), {engine_path, "--print-identity"});
  const test::CommandResult identity_run = test::run_command(identity_argv, child, 60000);
  const json identity = json::parse(identity_run.out, nullptr, false);
  if (identity_run.exit_code != 0 || !identity.is_object()) {
    error_ = "--print-identity: " + identity_run.out + identity_run.err;
    return;
  }
  host_id_ = identity.value("host_id", "");
  password_ = identity.value("password", "");

  child.capture_stdout = true;
  std::vector<std::string> argv = options.launcher;
  argv.insert(argv.end(), {engine_path, "--no-tray"});
  engine_ = std::make_unique<test::ChildProcess>(argv, child);
  reader_ = std::thread([this] { read_engine(); });
  // Generous: under Wine the start and the TLS handshake take seconds.
  if (!wait_line("webrtc: registered as", 0, 60s)) {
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
  return {{"iceServers",
           {{{"urls", turn_reply_.urls},
             {"username", turn_reply_.username},
             {"credential", turn_reply_.credential}}}},
          {"iceTransportPolicy", "relay"}};
}

bool EngineSession::connect(const std::string& id, const std::string& browser, const json& ice) {
  if (!error().empty()) return false;
  times_ = ConnectTimes{};
  const std::string failure =
      join_viewer(*service_, *browsers_, host_id_, password_, id, browser, ice, &times_);
  if (failure.empty()) return true;
  std::lock_guard lock(mutex_);
  error_ = "viewer " + id + ": " + failure;
  return false;
}

}  // namespace corvel::e2e
