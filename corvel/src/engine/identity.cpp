#include "engine/identity.h"

#include <array>
#include <cstddef>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>

#include "common/trim.h"
#include "engine/output_text.h"

namespace corvel::shell {
namespace {

using nlohmann::json;

// Walks the text for the JSON reader and counts what it has consumed, so
// that a fault found in a callback can name its position.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator() = default;
  CountingIterator(const char* at, std::size_t* consumed) : at_(at), consumed_(consumed) {}
  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    if (consumed_ != nullptr) ++*consumed_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_ = nullptr;
  std::size_t* consumed_ = nullptr;
};

enum class Kind { Text, Flag };

struct Field {
  const char* name;
  Kind kind;
};

// Declared order: a missing field is reported by the first absent one.
constexpr std::array<Field, 6> FIELDS = {{
    {"host_id", Kind::Text},
    {"display_id", Kind::Text},
    {"password", Kind::Text},
    {"link", Kind::Text},
    {"autostart", Kind::Flag},
    {"recovered", Kind::Flag},
}};

std::string expected_text(Kind kind) { return kind == Kind::Text ? "a string" : "a boolean"; }

// Reads one identity object; every other member is skipped whatever it holds.
class IdentityReader {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  explicit IdentityReader(const std::size_t* consumed) : consumed_(consumed) {}

  bool null() { return scalar("null"); }
  bool boolean(bool value) {
    if (field_here(Kind::Flag, value ? "boolean `true`" : "boolean `false`") != nullptr)
      return store_flag(value);
    return ok_;
  }
  bool number_integer(number_integer_t value) { return scalar("integer `" + std::to_string(value) + "`"); }
  bool number_unsigned(number_unsigned_t value) { return scalar("integer `" + std::to_string(value) + "`"); }
  bool number_float(number_float_t, const string_t& text) { return scalar("floating point `" + text + "`"); }
  bool string(string_t& value) {
    if (field_here(Kind::Text, "string " + json(value).dump()) != nullptr)
      return store_text(std::move(value));
    return ok_;
  }
  bool binary(binary_t&) { return scalar("bytes"); }
  bool start_object(std::size_t) { return open("map"); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open("sequence"); }
  bool end_array() { return close(); }
  bool key(string_t& name) {
    if (depth_ != 1) return true;
    current_ = -1;
    for (std::size_t i = 0; i < FIELDS.size(); ++i) {
      if (name != FIELDS[i].name) continue;
      if (seen_[i]) return fault(std::string("duplicate field `") + FIELDS[i].name + "`");
      seen_[i] = true;
      current_ = static_cast<int>(i);
    }
    return true;
  }
  bool parse_error(std::size_t byte, const std::string&, const json::exception& error) {
    // The reader's text without its own prefix and position.
    std::string message = error.what();
    if (auto colon = message.find(": "); colon != std::string::npos) message.erase(0, colon + 2);
    error_ = message;
    error_at_ = byte;
    ok_ = false;
    return false;
  }

  Result<Identity> result() const {
    if (error_) return fail(*error_ + position(error_at_));
    return identity_;
  }

 private:
  bool fault(std::string message) {
    error_ = std::move(message);
    error_at_ = *consumed_;
    ok_ = false;
    return false;
  }

  // The field whose value is being read when `kind` fits; a fault when it does not.
  const Field* field_here(Kind kind, const std::string& found) {
    if (depth_ == 0) {
      fault("invalid type: " + found + ", expected struct Identity");
      return nullptr;
    }
    if (depth_ != 1 || current_ < 0) return nullptr;
    const Field& field = FIELDS[static_cast<std::size_t>(current_)];
    if (field.kind != kind) {
      fault("invalid type: " + found + ", expected " + expected_text(field.kind));
      return nullptr;
    }
    return &field;
  }

  bool scalar(const std::string& found) {
    if (depth_ == 0) return fault("invalid type: " + found + ", expected struct Identity");
    if (depth_ == 1 && current_ >= 0) {
      return fault("invalid type: " + found + ", expected " +
                   expected_text(FIELDS[static_cast<std::size_t>(current_)].kind));
    }
    return true;
  }

  bool open(const std::string& found) {
    if (depth_ == 0 && found != "map") return fault("invalid type: " + found + ", expected struct Identity");
    if (depth_ == 1 && current_ >= 0) {
      return fault("invalid type: " + found + ", expected " +
                   expected_text(FIELDS[static_cast<std::size_t>(current_)].kind));
    }
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    if (depth_ != 0) return true;
    for (std::size_t i = 0; i < FIELDS.size(); ++i) {
      if (!seen_[i]) return fault(std::string("missing field `") + FIELDS[i].name + "`");
    }
    return true;
  }

  bool store_text(std::string value) {
    switch (current_) {
      case 0: identity_.host_id = std::move(value); break;
      case 1: identity_.display_id = std::move(value); break;
      case 2: identity_.password = std::move(value); break;
      default: identity_.link = std::move(value); break;
    }
    return true;
  }

  bool store_flag(bool value) {
    (current_ == 4 ? identity_.autostart : identity_.recovered) = value;
    return true;
  }

  static std::string position(std::size_t consumed) {
    return " at line 1 column " + std::to_string(consumed);
  }

  const std::size_t* consumed_;
  int depth_ = 0;
  int current_ = -1;  // index into FIELDS of the member being read, -1 for an unknown one
  std::array<bool, FIELDS.size()> seen_{};
  Identity identity_;
  bool ok_ = true;
  std::optional<std::string> error_;
  std::size_t error_at_ = 0;
};

}  // namespace

Result<Identity> parse_identity(std::string_view output) {
  for (std::string_view line : split_lines(output)) {
    const std::string_view trimmed = trim_unicode_space(line);
    if (trimmed.empty() || trimmed.front() != '{') continue;
    std::size_t consumed = 0;
    IdentityReader reader(&consumed);
    json::sax_parse(CountingIterator(line.data(), &consumed),
                    CountingIterator(line.data() + line.size(), nullptr), &reader);
    return reader.result();
  }
  return fail(NO_IDENTITY_ERROR);
}

std::string identity_json(const Identity& identity) {
  nlohmann::ordered_json object;
  object["host_id"] = identity.host_id;
  object["display_id"] = identity.display_id;
  object["password"] = identity.password;
  object["link"] = identity.link;
  object["autostart"] = identity.autostart;
  object["recovered"] = identity.recovered;
  return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace corvel::shell
