#include "core/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <set>
#include <unistd.h>

#include "platform/random.h"
#include "support/user_folders.h"
#include "test/files.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

std::string protect(const std::string& plain) {
  return *dpapi_protect(std::vector<std::uint8_t>(plain.begin(), plain.end()));
}

class ConfigFiles : public ::testing::Test {
 protected:
  test::UserFolders folders;
  fs::path file() const { return folders.config_json(); }
  fs::path bad() const { return file().parent_path() / "config.json.bad"; }
};

TEST_F(ConfigFiles, FirstStartCreatesPrivateFolderAndFile) {
  Config c = load_config();
  EXPECT_FALSE(c.recovered);
  ASSERT_TRUE(fs::exists(file()));
  EXPECT_FALSE(fs::exists(bad()));
  struct stat st {};
  ASSERT_EQ(stat(file().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700U);
  ASSERT_EQ(stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600U);

  Config again = load_config();
  EXPECT_EQ(again.host_id, c.host_id);
  EXPECT_EQ(again.password, c.password);
  EXPECT_EQ(again.reg_token, c.reg_token);
  EXPECT_FALSE(again.recovered);
}

TEST_F(ConfigFiles, LayoutIsExact) {
  Config c;
  c.host_id = "ABC";
  c.reg_token_enc = "t\"k";
  c.pw_enc = "p";
  c.autostart = true;
  c.version = 7;
  ASSERT_TRUE(save_config(c).has_value());
  EXPECT_EQ(read_file(file()),
            "{\n  \"host_id\": \"ABC\",\n  \"reg_token_enc\": \"t\\\"k\",\n  \"pw_enc\": \"p\",\n"
            "  \"autostart\": true,\n  \"version\": 7\n}");
}

TEST_F(ConfigFiles, TwoSavesGiveIdenticalBytes) {
  Config c = new_identity();
  ASSERT_TRUE(save_config(c).has_value());
  std::string first = read_file(file());
  ASSERT_TRUE(save_config(c).has_value());
  EXPECT_EQ(read_file(file()), first);
}

// What load_config makes of each file text: kept (same host ID, not rewritten),
// recovered (moved aside, new identity) or replaced without a backup.
enum class Outcome { Kept, Recovered, ReplacedWithoutBackup };

TEST_F(ConfigFiles, ReadingRules) {
  const std::string tok = protect("token-token");
  const std::string pw = protect("12345678");
  auto obj = [&](const std::string& members) { return "{" + members + "}"; };
  const std::string required =
      "\"host_id\":\"HOSTID00001\",\"reg_token_enc\":\"" + tok + "\",\"pw_enc\":\"" + pw + "\"";
  struct Case {
    std::string name;
    std::string text;
    Outcome outcome;
  };
  const std::vector<Case> cases = {
      {"required only", obj(required), Outcome::Kept},
      {"all members", obj(required + ",\"autostart\":true,\"version\":3"), Outcome::Kept},
      {"extra key", obj(required + ",\"theme\":{\"a\":[1,2]}"), Outcome::Kept},
      {"whitespace around", " \t\r\n" + obj(required) + "\n\n", Outcome::Kept},
      {"max version", obj(required + ",\"version\":4294967295"), Outcome::Kept},
      {"array form", "[\"HOSTID00001\",\"" + tok + "\",\"" + pw + "\",false]", Outcome::Kept},
      {"array form with version", "[\"HOSTID00001\",\"" + tok + "\",\"" + pw + "\",false,2]", Outcome::Kept},
      {"empty object", "{}", Outcome::Recovered},
      {"missing pw_enc", obj("\"host_id\":\"HOSTID00001\",\"reg_token_enc\":\"" + tok + "\""),
       Outcome::Recovered},
      {"empty pw_enc", obj("\"host_id\":\"HOSTID00001\",\"reg_token_enc\":\"" + tok + "\",\"pw_enc\":\"\""),
       Outcome::Recovered},
      {"version -1", obj(required + ",\"version\":-1"), Outcome::Recovered},
      {"version 2^32", obj(required + ",\"version\":4294967296"), Outcome::Recovered},
      {"version fraction", obj(required + ",\"version\":1.5"), Outcome::Recovered},
      {"autostart as text", obj(required + ",\"autostart\":\"yes\""), Outcome::Recovered},
      {"host_id as number", obj("\"host_id\":5,\"reg_token_enc\":\"" + tok + "\",\"pw_enc\":\"" + pw + "\""),
       Outcome::Recovered},
      {"key twice", obj(required + ",\"host_id\":\"OTHER000001\""), Outcome::Recovered},
      {"trailing text", obj(required) + "x", Outcome::Recovered},
      {"two objects", obj(required) + obj(required), Outcome::Recovered},
      {"array too short", "[\"HOSTID00001\",\"" + tok + "\"]", Outcome::Recovered},
      {"secret of another key",
       obj("\"host_id\":\"HOSTID00001\",\"reg_token_enc\":\"" + tok +
           "\",\"pw_enc\":\"Q1ZQMQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\""),
       Outcome::Recovered},
      {"not base64 secret",
       obj("\"host_id\":\"HOSTID00001\",\"reg_token_enc\":\"" + tok + "\",\"pw_enc\":\"*\""),
       Outcome::Recovered},
      {"not UTF-8", "{\"host_id\":\"\xff\xfe\"}", Outcome::ReplacedWithoutBackup},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(bad());
    write_file(file(), c.text);
    Config loaded = load_config();
    switch (c.outcome) {
      case Outcome::Kept:
        EXPECT_EQ(loaded.host_id, "HOSTID00001");
        EXPECT_EQ(loaded.password, "12345678");
        EXPECT_EQ(loaded.reg_token, "token-token");
        EXPECT_FALSE(loaded.recovered);
        EXPECT_EQ(read_file(file()), c.text) << "a good file is not rewritten";
        EXPECT_FALSE(fs::exists(bad()));
        break;
      case Outcome::Recovered:
        EXPECT_TRUE(loaded.recovered);
        EXPECT_NE(loaded.host_id, "HOSTID00001");
        EXPECT_EQ(read_file(bad()), c.text);
        EXPECT_EQ(load_config().host_id, loaded.host_id) << "the new identity was saved";
        break;
      case Outcome::ReplacedWithoutBackup:
        EXPECT_FALSE(loaded.recovered);
        EXPECT_FALSE(fs::exists(bad()));
        EXPECT_EQ(load_config().host_id, loaded.host_id);
        break;
    }
  }
}

TEST_F(ConfigFiles, DefaultsAndExtraKeyDroppedAtNextRotation) {
  write_file(file(), "{\"host_id\":\"HOSTID00001\",\"reg_token_enc\":\"" + protect("tk") +
                         "\",\"pw_enc\":\"" + protect("11112222") + "\",\"extra\":1}");
  SharedConfig shared(load_config());
  shared.with([](Config& c) {
    EXPECT_FALSE(c.autostart);
    EXPECT_EQ(c.version, 1U);
  });
  rotate_password(shared);
  std::string text = read_file(file());
  EXPECT_EQ(text.find("extra"), std::string::npos);
  Config reloaded = load_config();
  EXPECT_EQ(reloaded.host_id, "HOSTID00001");
  EXPECT_EQ(reloaded.reg_token, "tk");
  EXPECT_EQ(reloaded.password, shared.with([](Config& c) { return c.password; }));
  EXPECT_NE(reloaded.password, "11112222");
}

TEST_F(ConfigFiles, InterruptedSaveNeverDamagesTheFile) {
  Config c = load_config();
  std::string good = read_file(file());
  // A crash after writing the temporary file and before the rename.
  write_file(file().parent_path() / "config.json.tmp", "{\"host_id\": \"trunc");
  Config after_crash = load_config();
  EXPECT_EQ(after_crash.host_id, c.host_id);
  EXPECT_FALSE(after_crash.recovered);
  // The next save replaces the leftover and the file stays whole.
  ASSERT_TRUE(save_config(after_crash).has_value());
  EXPECT_EQ(read_file(file()), good);
  EXPECT_FALSE(fs::exists(file().parent_path() / "config.json.tmp"));
}

TEST_F(ConfigFiles, SaveFailureIsReportedAndOldFileKept) {
  Config c = load_config();
  std::string good = read_file(file());
  // A folder where the temporary file should go makes the write fail.
  fs::create_directory(file().parent_path() / "config.json.tmp");
  Config other = new_identity();
  EXPECT_FALSE(save_config(other).has_value());
  EXPECT_EQ(read_file(file()), good);
}

TEST_F(ConfigFiles, UnsafeKeyFileIsRefusedAndRecoveryFollows) {
  fs::path key = folders.data_home() / "Corvel" / "protection.key";
  struct Case {
    std::string name;
    std::function<void()> spoil;
  };
  const std::vector<Case> cases = {
      {"readable by the group", [&] { fs::permissions(key, fs::perms::group_read, fs::perm_options::add); }},
      {"too short", [&] { fs::resize_file(key, 31); }},
      {"too long", [&] { fs::resize_file(key, 33); }},
      {"a link to a key",
       [&] {
         fs::rename(key, key.string() + ".real");
         fs::create_symlink(key.string() + ".real", key);
       }},
      {"another owner", [&] { ASSERT_EQ(chown(key.c_str(), 65534, 65534), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folders.config_home());
    fs::remove_all(folders.data_home());
    Config first = load_config();
    ASSERT_FALSE(first.pw_enc.empty());
    c.spoil();
    Config loaded = load_config();
    EXPECT_TRUE(loaded.recovered) << "secrets under a refused key cannot be opened";
    EXPECT_TRUE(loaded.pw_enc.empty()) << "nothing is protected with a refused key";
    EXPECT_FALSE(loaded.password.empty()) << "the run goes on with the identity in memory";
  }
}

TEST_F(ConfigFiles, ConcurrentFirstStartsAgreeOnOneKey) {
  std::vector<std::thread> threads;
  std::vector<std::optional<std::string>> blobs(8);
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    threads.emplace_back([&, i] { blobs[i] = dpapi_protect({'s', 'e', 'c'}); });
  }
  for (auto& t : threads) t.join();
  for (const auto& blob : blobs) {
    ASSERT_TRUE(blob.has_value());
    EXPECT_EQ(dpapi_unprotect(*blob), "sec");
  }
}

TEST(DisplayId, GroupsElevenAsciiBytes) {
  struct Case {
    std::string id;
    std::string shown;
  };
  for (const Case& c : std::vector<Case>{{"ABCDEFGHJKM", "ABC-DEFG-HJKM"},
                                         {"ABCDEFGHJK", "ABCDEFGHJK"},
                                         {"ABCDEFGHJKMN", "ABCDEFGHJKMN"},
                                         {"", ""},
                                         {"AB\xc3\xa9"
                                          "DEFGHJK",
                                          "AB\xc3\xa9"
                                          "DEFGHJK"}}) {
    EXPECT_EQ(format_display_id(c.id), c.shown);
  }
}

TEST(Identity, GeneratedValuesHaveTheirForms) {
  test::UserFolders folders;
  std::set<std::string> ids;
  for (int i = 0; i < 200; ++i) {
    Config c = new_identity();
    ASSERT_EQ(c.host_id.size(), 11U);
    for (char ch : c.host_id) EXPECT_NE(HOST_ID_ALPHABET.find(ch), std::string_view::npos) << c.host_id;
    ASSERT_EQ(c.password.size(), 8U);
    for (char ch : c.password) EXPECT_TRUE(ch >= '0' && ch <= '9') << c.password;
    EXPECT_EQ(c.reg_token.size(), 44U);
    EXPECT_EQ(c.reg_token.back(), '=');
    EXPECT_EQ(c.version, 1U);
    ids.insert(c.host_id);
  }
  EXPECT_EQ(ids.size(), 200U);
}

// Hands out scripted 32-bit values (little-endian) to check the rejection sampling.
class ScriptedRandom final : public RandomSource {
 public:
  explicit ScriptedRandom(std::vector<std::uint32_t> values) : values_(std::move(values)) {}
  Result<void> fill(std::span<std::uint8_t> out) override {
    std::uint32_t v = values_.at(next_++);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
    return {};
  }
  std::size_t used() const { return next_; }

 private:
  std::vector<std::uint32_t> values_;
  std::size_t next_ = 0;
};

TEST(Password, DrawsAgainAboveTheLastFullDecade) {
  // 4294967290..4294967295 are redrawn; 4294967289 is the largest value taken.
  ScriptedRandom random({4294967295U, 4294967290U, 4294967289U, 0, 1, 10, 429496729U, 7, 8, 9});
  EXPECT_EQ(generate_password(random), "90109789");
  EXPECT_EQ(random.used(), 10U);
}

}  // namespace
}  // namespace corvel
