#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/identity.h"

namespace corvel::shell {
namespace {

const std::string GOOD =
    R"({"autostart":false,"display_id":"abc-defg-hjk","host_id":"abcdefghjkm","link":"https://corvel.example/connect#abcdefghjkm","password":"12345678","recovered":true})";

Identity good_identity() {
  return Identity{
      "abcdefghjkm", "abc-defg-hjk", "12345678", "https://corvel.example/connect#abcdefghjkm", false, true};
}

struct ReadCase {
  const char* name;
  std::string output;
};

TEST(ParseIdentity, ReadsTheFirstBraceLine) {
  const std::vector<ReadCase> cases = {
      {"alone", GOOD + "\n"},
      {"status lines before, CRLF ends, leading JSON spaces",
       "Corvel host starting\xE2\x80\xA6\r\nloading\r\n  " + GOOD + "\r\n"},
      {"no final line end", "status\n" + GOOD},
      {"lines after are ignored", GOOD + "\n{broken\nmore\n"},
      {"blank lines before", "\n\n   \n" + GOOD + "\n"},
      {"extra member of any type is skipped",
       R"({"extra":{"a":[1,2,{"host_id":3}]},"autostart":false,"display_id":"abc-defg-hjk","host_id":"abcdefghjkm","link":"https://corvel.example/connect#abcdefghjkm","password":"12345678","recovered":true,"n":null})"},
      {"any key order",
       R"({"recovered":true,"password":"12345678","link":"https://corvel.example/connect#abcdefghjkm","host_id":"abcdefghjkm","display_id":"abc-defg-hjk","autostart":false})"},
      {"lone carriage return at the end of the last line", GOOD + "\r"},
  };
  for (const ReadCase& c : cases) {
    auto identity = parse_identity(c.output);
    ASSERT_TRUE(identity.has_value()) << c.name << ": " << identity.error().message;
    EXPECT_EQ(*identity, good_identity()) << c.name;
  }
}

struct FaultCase {
  const char* name;
  std::string output;
  std::string error;
};

TEST(ParseIdentity, FaultsNameTheirPosition) {
  const std::vector<FaultCase> cases = {
      {"empty output", "", "engine returned no identity"},
      {"only blank lines", "\n\r\n  \n\t\n", "engine returned no identity"},
      {"no brace line", "Corvel host starting\nerror: something\n", "engine returned no identity"},
      {"brace not first", "x {\"a\":1}\n", "engine returned no identity"},
      {"empty object", "{}\n", "missing field `host_id` at line 1 column 2"},
      {"missing later field",
       R"({"host_id":"h","display_id":"d","password":"p","link":"l","autostart":true})",
       "missing field `recovered` at line 1 column 75"},
      {"duplicate field", R"({"host_id":"a","host_id":"b"})",
       "duplicate field `host_id` at line 1 column 24"},
      {"wrong type", R"({"host_id":5,"display_id":"d"})",
       "invalid type: integer `5`, expected a string at line 1 column 13"},
      {"string for a flag", R"({"autostart":"yes"})",
       "invalid type: string \"yes\", expected a boolean at line 1 column 18"},
      {"object for a text", R"({"link":{}})", "invalid type: map, expected a string at line 1 column 9"},
  };
  for (const FaultCase& c : cases) {
    auto identity = parse_identity(c.output);
    ASSERT_FALSE(identity.has_value()) << c.name;
    EXPECT_EQ(identity.error().message, c.error) << c.name;
  }
}

// The reader's own syntax messages may word their fault freely; the form is fixed.
TEST(ParseIdentity, SyntaxFaultsCarryLineAndColumn) {
  const std::vector<ReadCase> cases = {
      {"trailing text", GOOD + " trailing\n"},
      {"broken first line beats a good later one", "{\"host_id\":\n" + GOOD + "\n"},
      {"no-break space before the brace is trimmed but not JSON space", "\xC2\xA0" + GOOD + "\n"},
      {"second object after the first", GOOD + GOOD},
  };
  for (const ReadCase& c : cases) {
    auto identity = parse_identity(c.output);
    ASSERT_FALSE(identity.has_value()) << c.name;
    const std::string& message = identity.error().message;
    EXPECT_NE(message.find(" at line 1 column "), std::string::npos) << c.name << ": " << message;
    EXPECT_EQ(message.find("[json.exception"), std::string::npos) << c.name << ": " << message;
  }
}

TEST(IdentityJson, CompactInDeclaredOrder) {
  Identity identity = good_identity();
  identity.autostart = true;
  identity.password = "12\"3\\4\n";
  EXPECT_EQ(identity_json(identity),
            R"({"host_id":"abcdefghjkm","display_id":"abc-defg-hjk","password":"12\"3\\4\n",)"
            R"("link":"https://corvel.example/connect#abcdefghjkm","autostart":true,"recovered":true})");
}

}  // namespace
}  // namespace corvel::shell
