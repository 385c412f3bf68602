#include "assets/embedded_assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "test/files.h"

namespace corvel::shell {
namespace {

using corvel::test::read_file;

// The page folder as served (the settings of the build written in).
std::vector<std::filesystem::path> page_files() {
  std::vector<std::filesystem::path> files;
  for (std::string_view list = CORVEL_PAGE_FILES; !list.empty();) {
    std::size_t end = list.find('|');
    files.emplace_back(std::string(list.substr(0, end)));
    list = end == std::string_view::npos ? std::string_view{} : list.substr(end + 1);
  }
  return files;
}

TEST(EmbeddedAssets, EveryPageFileDecodesToItsBytes) {
  auto files = page_files();
  ASSERT_EQ(files.size(), 7u);
  ASSERT_EQ(embedded_assets().size(), files.size());
  for (const auto& file : files) {
    std::string path = "/" + file.filename().string();
    const EmbeddedAsset* asset = find_asset(embedded_assets(), path);
    ASSERT_NE(asset, nullptr) << path;
    auto bytes = decompress_asset(*asset);
    ASSERT_TRUE(bytes) << path << ": " << bytes.error().message;
    EXPECT_EQ(*bytes, read_file(file)) << path;
  }
}

TEST(EmbeddedAssets, StreamsUseA22BitWindow) {
  // A stream opens with its window size: a set bit, then 3 bits n, for 17 + n
  // bits; 22 bits read 0b1011 in the first byte's low 4 bits.
  for (const EmbeddedAsset& asset : embedded_assets()) {
    ASSERT_FALSE(asset.data.empty()) << asset.path;
    EXPECT_EQ(asset.data[0] & 0x0F, 0x0B) << asset.path;
  }
}

TEST(EmbeddedAssets, ContentTypesOfTheTable) {
  struct Case {
    const char* path;
    const char* type;
  };
  const Case cases[] = {
      {"/index.html", "text/html"},   {"/app.js", "text/javascript"},  {"/style.css", "text/css"},
      {"/icon.svg", "image/svg+xml"}, {"/logo-mark.png", "image/png"}, {"/chrome.png", "image/png"},
      {"/safari.png", "image/png"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(find_asset(embedded_assets(), c.path), nullptr) << c.path;
    EXPECT_EQ(asset_content_type(c.path), c.type) << c.path;
  }
}

TEST(EmbeddedAssets, LookUpIsByExactPath) {
  for (const char* path : {"/Index.html", "index.html", "/index.htm", "/index.html/", "", "/"}) {
    EXPECT_EQ(find_asset(embedded_assets(), path), nullptr) << path;
  }
}

TEST(EmbeddedAssets, DamagedStreamsAnswerAnError) {
  const EmbeddedAsset* index = find_asset(embedded_assets(), "/index.html");
  ASSERT_NE(index, nullptr);
  EmbeddedAsset cut{index->path, index->data.first(index->data.size() / 2)};
  auto partial = decompress_asset(cut);
  ASSERT_FALSE(partial);
  EXPECT_NE(partial.error().message.find("/index.html"), std::string::npos);

  std::vector<std::uint8_t> junk(64, 0xFF);
  auto broken = decompress_asset(EmbeddedAsset{"/x", junk});
  EXPECT_FALSE(broken);
}

}  // namespace
}  // namespace corvel::shell
