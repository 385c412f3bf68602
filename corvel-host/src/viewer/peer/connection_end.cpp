#include "viewer/peer/connection_end.h"

#include "core/output.h"
#include "core/thread_body.h"

namespace corvel {

std::string connection_error_line(std::string_view what) {
  return "webrtc: connection error \xE2\x80\x94 closing: " + std::string(what);
}

void ConnectionEnd::operator()(const std::exception_ptr& error) const noexcept {
  if (!reported_->exchange(true)) print_error_line(connection_error_line(exception_text(error)));
  if (const std::shared_ptr<CtrlPort> connection = connection_.lock()) connection->close();
}

}  // namespace corvel
