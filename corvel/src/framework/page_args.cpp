#include "framework/page_args.h"

#include <nlohmann/json.hpp>

namespace corvel::shell {
namespace {

std::string argument_error(const PageCall& call, std::string_view key, std::string_view detail) {
  return "invalid args `" + std::string(key) + "` for command `" + call.name + "`: " + std::string(detail);
}

// The value under `key`, or the argument error naming what was expected.
Result<nlohmann::json> take(const PageCall& call, std::string_view key, nlohmann::json::value_t type,
                            std::string_view expected) {
  nlohmann::json args = nlohmann::json::parse(call.args_json, nullptr, false);
  if (!args.is_object()) return fail(argument_error(call, key, "arguments are not an object"));
  auto value = args.find(key);
  if (value == args.end()) {
    return fail(argument_error(call, key, "missing required key " + std::string(key)));
  }
  if (value->type() != type) {
    return fail(argument_error(
        call, key,
        "invalid type: " + std::string(value->type_name()) + ", expected " + std::string(expected)));
  }
  return *value;
}

}  // namespace

Result<std::string> string_arg(const PageCall& call, std::string_view key) {
  auto value = take(call, key, nlohmann::json::value_t::string, "a string");
  if (!value) return std::unexpected(value.error());
  return value->get<std::string>();
}

Result<bool> bool_arg(const PageCall& call, std::string_view key) {
  auto value = take(call, key, nlohmann::json::value_t::boolean, "a boolean");
  if (!value) return std::unexpected(value.error());
  return value->get<bool>();
}

}  // namespace corvel::shell
