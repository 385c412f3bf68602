#include "wine_engine.h"

#include "test/files.h"
#include "wine_environment.h"

namespace corvel::wine {
namespace {

std::string without_line_end(std::string line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return line;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t end = text.find('\n', from);
    lines.push_back(
        without_line_end(text.substr(from, end == std::string::npos ? std::string::npos : end - from)));
    if (end == std::string::npos) break;
    from = end + 1;
  }
  return lines;
}

}  // namespace

std::map<std::string, std::string> engine_env() {
  return {{"CORVEL_LOCAL_ACCESS_TOKEN", std::string(TEST_TOKEN)},
          {"CORVEL_DEV_ROOM_CODE", std::string(TEST_ROOM)},
          {"CORVEL_SIGNALING_URL", "wss://127.0.0.1:9"}};
}

OneShotRun run_one_shot(const std::filesystem::path& exe, const std::vector<std::string>& args) {
  test::ChildOptions options;
  options.env = engine_env();
  options.capture_stdout = true;
  options.capture_stderr = true;
  std::vector<std::string> argv = {"wine", exe.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  const test::CommandResult r = test::run_command(argv, options, 4 * WINE_START_MS);
  return {r.exit_code, split_lines(r.out), r.err};
}

WineEngine::WineEngine(const std::filesystem::path& exe, const std::vector<std::string>& args,
                       const std::vector<std::string>& launcher) {
  test::ChildOptions options;
  options.env = engine_env();
  options.capture_stdout = true;
  std::vector<std::string> argv = {"sh", "-c",
                                   "exec \"$0\" \"$@\" 2>\"" + (dir_.path() / "err").string() + "\"", "wine"};
  argv.insert(argv.end(), launcher.begin(), launcher.end());
  argv.push_back(exe.string());
  argv.insert(argv.end(), args.begin(), args.end());
  process_ = std::make_unique<test::ChildProcess>(argv, options);
}

WineEngine::~WineEngine() {
  if (!exit_code_) {
    process_->kill_now(9);
    (void)process_->wait(WINE_START_MS);
  }
}

bool WineEngine::wait_for_line(const std::string& line, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    std::optional<std::string> got = process_->read_line(100);
    if (!got) continue;
    lines_.push_back(without_line_end(*got));
    if (lines_.back() == line) return true;
  }
  return false;
}

std::string WineEngine::output() const {
  std::string text;
  for (const std::string& line : lines_) text += line + "\n";
  return text + "standard error:\n" + test::read_file(dir_.path() / "err");
}

std::optional<int> WineEngine::wait(std::chrono::milliseconds limit) {
  if (!exit_code_) exit_code_ = process_->wait(static_cast<int>(limit.count()));
  return exit_code_;
}

}  // namespace corvel::wine
