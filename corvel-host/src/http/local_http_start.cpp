#include "http/local_http_start.h"

#include "core/identity.h"
#include "core/settings.h"
#include "http/local_pages.h"
#include "http/request_guard.h"

namespace corvel {

std::string http_bind_failed_line(std::string_view reason) {
  return "Local HTTP server bind failed: " + std::string(reason) + " (WebRTC still active).";
}

std::optional<std::string> local_settings_problem(std::string_view token, std::string_view dev_code) {
  if (token.empty()) {
    return "Local HTTP server not started: LOCAL_ACCESS_TOKEN is empty, so every URL would be open "
           "(WebRTC still active).";
  }
  if (dev_code.empty()) {
    return "Local HTTP server not started: DEV_ROOM_CODE is empty, so every URL would lead to the "
           "/rtc page (WebRTC still active).";
  }
  return std::nullopt;
}

Result<std::unique_ptr<LocalHttpServer>> bind_local_http_server(std::uint16_t port) {
  if (auto problem = local_settings_problem(local_access_token(), dev_room_code())) return fail(*problem);
  auto server = LocalHttpServer::bind("0.0.0.0:" + std::to_string(port));
  if (!server) return fail(http_bind_failed_line(server.error().message));
  return server;
}

LocalServerContext local_server_context(const SharedState& state) {
  const std::string host_id = state.shared_config->with([](Config& config) { return config.host_id; });
  return LocalServerContext{
      .access_token = local_access_token(),
      .dev_room_code = dev_room_code(),
      .jpeg_latest = state.jpeg_latest,
      .cursor_norm = state.cursor_norm,
      .cursor_demand = state.cursor_demand,
      .input_tx = state.input_tx,
      .viewer_page = viewer_page(),
      .rtc_page = rtc_page(connect_link(host_id)),
      .own_names = machine_host_names(),
  };
}

}  // namespace corvel
