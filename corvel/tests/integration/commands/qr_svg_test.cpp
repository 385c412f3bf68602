#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/qr_svg.h"
#include "platform/process.h"
#include "test/temp_folder.h"

namespace corvel::shell {
namespace {

struct Drawing {
  int side = 0;  // N of the viewBox
  std::vector<std::pair<int, int>> modules;
};

// A small reader of the drawing's exact text: `take` consumes a fixed piece,
// `number` a decimal without sign or leading zero.
class DrawingReader {
 public:
  explicit DrawingReader(std::string_view text) : rest_(text) {}

  bool take(std::string_view piece) {
    if (!rest_.starts_with(piece)) return false;
    rest_.remove_prefix(piece.size());
    return true;
  }
  std::optional<int> number() {
    std::size_t digits = 0;
    while (digits < rest_.size() && digits < 6 && rest_[digits] >= '0' && rest_[digits] <= '9') ++digits;
    if (digits == 0 || (digits > 1 && rest_[0] == '0')) return std::nullopt;
    const int value = std::stoi(std::string(rest_.substr(0, digits)));
    rest_.remove_prefix(digits);
    return value;
  }
  bool done() const { return rest_.empty(); }
  std::string_view rest() const { return rest_; }

 private:
  std::string_view rest_;
};

// Checks the fixed frame of the drawing and takes out its module rects.
Drawing read_drawing(const std::string& svg) {
  DrawingReader in(svg);
  Drawing drawing;
  auto refuse = [&](const char* where) {
    ADD_FAILURE() << "not the drawing's form at " << where << ": " << in.rest().substr(0, 120);
    return Drawing{};
  };
  if (!in.take(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 )")) return refuse("svg");
  auto side = in.number();
  if (!side || !in.take(" ")) return refuse("viewBox");
  drawing.side = *side;
  auto same_side = [&](std::string_view before) { return in.take(before) && in.number() == side; };
  if (!same_side("") || !in.take(R"(" shape-rendering="crispEdges">)")) return refuse("viewBox");
  if (!same_side(R"(<rect width=")") || !same_side(R"(" height=")") ||
      !in.take(R"(" rx="1" fill="#ffffff"/><g fill="#1e1b4b">)")) {
    return refuse("background");
  }
  while (in.take(R"(<rect x=")")) {
    auto x = in.number();
    if (!x || !in.take(R"(" y=")")) return refuse("module x");
    auto y = in.number();
    if (!y || !in.take(R"(" width="1" height="1"/>)")) return refuse("module y");
    drawing.modules.emplace_back(*x, *y);
  }
  if (!in.take("</g></svg>") || !in.done()) return refuse("end");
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
  corvel::test::TempFolder folder;
  for (const std::string& text : texts) {
    auto svg = qr_svg(text);
    ASSERT_TRUE(svg.has_value());
    const auto svg_file = folder.write("qr.svg", *svg);
    const auto png_file = folder.path() / "qr.png";
    auto raster = run_captured("/usr/bin/rsvg-convert", {"-b", "white", "-w", "400", "-h", "400", "-o",
                                                         png_file.string(), svg_file.string()});
    ASSERT_TRUE(raster.has_value()) << raster.error().message;
    ASSERT_TRUE(std::filesystem::exists(png_file)) << raster->err;
    auto decoded = run_captured("/usr/bin/zbarimg", {"--raw", "-q", png_file.string()});
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    EXPECT_EQ(decoded->out, text + "\n") << decoded->err;
  }
}

}  // namespace
}  // namespace corvel::shell
