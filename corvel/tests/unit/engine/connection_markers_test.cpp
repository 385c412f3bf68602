#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/connection_markers.h"

namespace corvel::shell {
namespace {

TEST(ConnectionMarkers, FirstMarkerInTableOrderDecides) {
  struct Case {
    std::string line;
    std::optional<bool> change;
  };
  const std::vector<Case> cases = {
      {"webrtc: peer connection state -> Connected", true},
      {"webrtc: ICE connection state -> Disconnected", false},
      {"webrtc: peer connection state -> Failed", false},
      {"webrtc: peer connection state -> Closed", false},
      {"webrtc: viewer authenticated", true},
      {"webrtc: closing a peer that never authenticated", false},
      {"viewer authenticated -> Closed", true},  // both: the earlier row wins
      {"-> Closed then viewer authenticated", true},  // order in the line does not matter
      {"-> Disconnected -> Connected", true},
      {"-> connected", std::nullopt},  // case-sensitive
      {"webrtc: peer connection state -> Connecting", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(connection_change(c.line), c.change) << c.line;
}

TEST(ConnectionMarkers, ConnectedIsNotInsideDisconnected) {
  EXPECT_EQ(connection_change("state -> Disconnected"), false);
}

}  // namespace
}  // namespace corvel::shell
