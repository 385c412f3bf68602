// The local server on a free loopback port with members of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "http/local_http_server.h"

namespace corvel::test {

struct LoopbackServer {
  // Binds and starts `HTTP_WORKER_COUNT` workers; fails the test otherwise.
  void start_server(std::string token, std::string viewer_page, std::string rtc_page,
                    HttpLimits limits = {}) {
    auto bound = LocalHttpServer::bind("127.0.0.1:0");
    ASSERT_TRUE(bound.has_value()) << bound.error().message;
    server = std::move(*bound);
    LocalServerContext context{
        .access_token = std::move(token),
        .dev_room_code = "d3v9",
        .jpeg_latest = jpeg,
        .cursor_norm = cursor,
        .cursor_demand = cursor_demand,
        .input_tx = channel.first,
        .viewer_page = std::move(viewer_page),
        .rtc_page = std::move(rtc_page),
        .own_names = {"desk7"},
    };
    ASSERT_TRUE(server->start(std::move(context), HTTP_WORKER_COUNT, limits).has_value());
  }

  std::shared_ptr<JpegLatest> jpeg = std::make_shared<JpegLatest>();
  std::shared_ptr<Locked<CursorNorm>> cursor = std::make_shared<Locked<CursorNorm>>();
  std::shared_ptr<CursorDemand> cursor_demand = std::make_shared<CursorDemand>();
  std::pair<InputSender, InputReceiver> channel = make_input_channel();
  std::unique_ptr<LocalHttpServer> server;
};

}  // namespace corvel::test
