#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "commands/qr_svg.h"
#include "platform/process.h"
#include "support/temp_folder.h"

namespace corvel::shell {
namespace {

struct Drawing {
  int side = 0;  // N of the viewBox
  std::vector<std::pair<int, int>> modules;
};

// Checks the fixed frame of the drawing and takes out its module rects.
Drawing read_drawing(const std::string& svg) {
  static const std::regex FRAME(
      R"re(^<svg xmlns="http://www\.w3\.org/2000/svg" viewBox="0 0 (\d+) (\d+)" shape-rendering="crispEdges">)re"
      R"re(<rect width="(\d+)" height="(\d+)" rx="1" fill="#ffffff"/><g fill="#1e1b4b">((?:<rect x="\d+" y="\d+" width="1" height="1"/>)*)</g></svg>$)re");
  std::smatch frame;
  if (!std::regex_match(svg, frame, FRAME)) {
    ADD_FAILURE() << "not the drawing's form: " << svg.substr(0, 300);
    return {};
  }
  Drawing drawing;
  drawing.side = std::stoi(frame[1]);
  EXPECT_EQ(frame[2], frame[1]);
  EXPECT_EQ(frame[3], frame[1]);
  EXPECT_EQ(frame[4], frame[1]);
  static const std::regex MODULE(R"re(<rect x="(\d+)" y="(\d+)")re");
  const std::string body = frame[5];
  for (auto it = std::sregex_iterator(body.begin(), body.end(), MODULE); it != std::sregex_iterator(); ++it) {
    drawing.modules.emplace_back(std::stoi((*it)[1]), std::stoi((*it)[2]));
  }
  return drawing;
}

TEST(QrSvg, DrawingFormAndSizes) {
  struct Case {
    std::string text;
    int side;  // symbol width + 4
  };
  const std::vector<Case> cases = {
      {"abc", 25},
      {"", 25},  // refused by the encoder itself: a version-1 symbol of no data
      {"https://corvel.example/connect#abcdefghjkm", 33},
      {std::string(2331, 'a'), 181},  // version 40, byte mode throughout
  };
  for (const Case& c : cases) {
    auto svg = qr_svg(c.text);
    ASSERT_TRUE(svg.has_value()) << c.text.size() << ": " << svg.error().message;
    EXPECT_EQ(svg->find_first_of("\n\r\t"), std::string::npos);
    EXPECT_EQ(svg->find("  "), std::string::npos);
    Drawing drawing = read_drawing(*svg);
    EXPECT_EQ(drawing.side, c.side) << c.text.size();
    ASSERT_FALSE(drawing.modules.empty());
    // The finder pattern's top-left corner is the first dark module.
    EXPECT_EQ(drawing.modules.front(), std::make_pair(2, 2)) << c.text.size();
    for (auto [x, y] : drawing.modules) {
      EXPECT_GE(x, 2);
      EXPECT_GE(y, 2);
      EXPECT_LE(x, c.side - 3);
      EXPECT_LE(y, c.side - 3);
    }
  }
}

TEST(QrSvg, TooMuchDataIsRefused) {
  auto svg = qr_svg(std::string(2332, 'a'));
  ASSERT_FALSE(svg.has_value());
  EXPECT_EQ(svg.error().message, "data too long");
}

// The drawing, rasterised, is read back by a QR reader from the distribution.
TEST(QrSvg, DecodesBackToTheText) {
  const std::vector<std::string> texts = {"https://corvel.example/connect#abcdefghjkm",
                                          "caf\xC3\xA9 \xE2\x80\x94 12345 ABC"};
  test::TempFolder folder;
  for (const std::string& text : texts) {
    auto svg = qr_svg(text);
    ASSERT_TRUE(svg.has_value());
    const auto svg_file = folder.write("qr.svg", *svg);
    const auto png_file = folder.path() / "qr.png";
    auto raster = run_captured("/usr/bin/rsvg-convert",
                               {"-b", "white", "-w", "400", "-h", "400", "-o", png_file.string(), svg_file.string()});
    ASSERT_TRUE(raster.has_value()) << raster.error().message;
    ASSERT_TRUE(std::filesystem::exists(png_file)) << raster->err;
    auto decoded = run_captured("/usr/bin/zbarimg", {"--raw", "-q", png_file.string()});
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    EXPECT_EQ(decoded->out, text + "\n") << decoded->err;
  }
}

}  // namespace
}  // namespace corvel::shell
