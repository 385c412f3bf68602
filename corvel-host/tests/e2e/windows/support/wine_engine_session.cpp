#include "wine_engine_session.h"

#include "windows_programs.h"

namespace corvel::test {

WineEngineSession::WineEngineSession() {
  const std::string engine = windows_program("corvel-host.exe", missing_);
  if (!missing_.empty()) return;
  e2e::EngineSessionOptions options;
  options.launcher = {"wine"};
  options.engine_path = engine;
  options.engine_env = prefix_.env();
  options.before_engine = [this](const std::string& display) { return prefix_.start(display); };
  session_ = std::make_unique<e2e::EngineSession>(options);
}

WineEngineSession::~WineEngineSession() { end(); }

std::string WineEngineSession::error() const {
  if (!missing_.empty()) return missing_;
  return session_ ? session_->error() : "no engine session";
}

std::vector<std::string> WineEngineSession::end() {
  session_.reset();
  prefix_.stop();
  return prefix_.running();
}

}  // namespace corvel::test
