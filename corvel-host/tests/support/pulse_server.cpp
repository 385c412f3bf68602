#include "support/pulse_server.h"

#include <pulse/error.h>
#include <pulse/simple.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <stdexcept>

#include "test/eventually.h"

namespace corvel::test {
namespace {

bool socket_accepts(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

}  // namespace

PulseServer::PulseServer() {
  socket_ = (dir_.path() / "native").string();
  server_ = "unix:" + socket_;
  setenv("PULSE_SERVER", server_.c_str(), 1);
  start();
}

void PulseServer::start() {
  ChildOptions options;
  options.env = {{"HOME", dir_.path().string()},
                 {"XDG_RUNTIME_DIR", dir_.path().string()},
                 {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}};
  options.capture_stderr = true;  // its warnings about running as root stay out of the test log
  daemon_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"pulseaudio", "--daemonize=no", "--system=false", "--use-pid-file=false",
                               "--exit-idle-time=-1", "-n",
                               // The socket comes last: once it answers, the sink is there.
                               "--load=module-null-sink sink_name=test_sink rate=48000 channels=2",
                               "--load=module-always-sink",
                               "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket_},
      options);
  const bool started = test::eventually(
      [&] {
        if (daemon_->wait(0)) throw std::runtime_error("pulseaudio exited at start");
        return socket_accepts(socket_);
      },
      std::chrono::seconds(15), std::chrono::milliseconds(20));
  if (!started) throw std::runtime_error("pulseaudio did not start");
}

void PulseServer::kill() {
  daemon_->kill_now(9);
  (void)daemon_->wait(5000);
}

void PulseServer::restart() {
  kill();
  start();
}

CommandResult PulseServer::pactl(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{"pactl"};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildOptions options;
  options.env = {{"PULSE_SERVER", server_}, {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}};
  return run_command(argv, options);
}

PulsePlayer::PulsePlayer(const std::string& server, const std::string& sink, unsigned buffer_ms) {
  pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
  pa_buffer_attr attr{};
  attr.maxlength = UINT32_MAX;
  attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(buffer_ms * 1000ULL, &spec));
  attr.prebuf = UINT32_MAX;
  attr.minreq = UINT32_MAX;
  attr.fragsize = UINT32_MAX;
  int error = 0;
  stream_ = pa_simple_new(server.c_str(), "corvel-test", PA_STREAM_PLAYBACK, sink.c_str(), "tone", &spec,
                          nullptr, &attr, &error);
  if (stream_ == nullptr) throw std::runtime_error(std::string("pa_simple_new: ") + pa_strerror(error));
}

PulsePlayer::~PulsePlayer() {
  if (stream_ != nullptr) pa_simple_free(stream_);
}

void PulsePlayer::write(std::span<const float> samples) {
  int error = 0;
  if (pa_simple_write(stream_, samples.data(), samples.size_bytes(), &error) < 0)
    throw std::runtime_error(std::string("pa_simple_write: ") + pa_strerror(error));
}

std::vector<float> sine_frames(double hz, float amplitude, std::size_t frames, std::size_t first) {
  std::vector<float> out;
  out.reserve(2 * frames);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(first + i) / 48000.0;
    const auto v = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * t));
    out.push_back(v);
    out.push_back(v);
  }
  return out;
}

}  // namespace corvel::test
