#include "platform/hw_encoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvel {
namespace {

// Where the system has a hardware H.264 encoder this drives it for real;
// elsewhere creation must end cleanly with "none" or a system error.
TEST(HwEncoder, CreatesOrEndsCleanly) {
  std::vector<std::string> errors;
  auto created = HwEncoder::create(1920, 1080, 60, 12'000'000,
                                   [&](std::string_view line) { errors.emplace_back(line); });
  if (!created) {
    EXPECT_NE(created.error().message.find("0x"), std::string::npos) << created.error().message;
    return;
  }
  if (!*created) GTEST_SKIP() << "no hardware H.264 encoder";
  HwEncoder& encoder = **created;
  std::vector<std::uint8_t> image(1920 * 1080 * 4, 0x80);
  EXPECT_TRUE(encoder.encode(std::vector<std::uint8_t>(2560 * 1440 * 4), 2560, 1440, false).empty());
  std::size_t frames = 0;
  for (int i = 0; i < 120 && frames == 0; ++i) frames += encoder.encode(image, 1920, 1080, i == 0).size();
  encoder.set_bitrate(8'000'000);
  EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace corvel
