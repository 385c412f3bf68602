#include "core/config.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "common/stream_text.h"
#include "common/utf8.h"
#include "core/base64.h"
#include "core/thread_stop.h"
#include "platform/data_protection.h"
#include "platform/durable_file.h"
#include "platform/known_folders.h"
#include "platform/random.h"

namespace corvel {
namespace {

constexpr const char* CONFIG_FILE = "config.json";
constexpr const char* TEMP_FILE = "config.json.tmp";
constexpr const char* BAD_FILE = "config.json.bad";
constexpr std::uint32_t PASSWORD_DRAW_LIMIT = 4'294'967'289;  // 2^32 - 7

using json = nlohmann::json;

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes = read_rest(in);
  if (in.bad()) return std::nullopt;
  return bytes;
}

void fill_random(std::span<std::uint8_t> out) {
  static const auto source = RandomSource::create();
  if (auto r = source->fill(out); !r) stop_thread("random generator failed", r.error().message);
}

std::string protect_text(const std::string& plain) {
  return dpapi_protect(std::vector<std::uint8_t>(plain.begin(), plain.end())).value_or("");
}

// The stored members from either the object or the array form.
std::optional<Config> config_from_json(const json& doc) {
  Config c;
  auto take_string = [](const json& v, std::string& out) {
    if (!v.is_string()) return false;
    out = v.get<std::string>();
    return true;
  };
  auto take_bool = [](const json& v, bool& out) {
    if (!v.is_boolean()) return false;
    out = v.get<bool>();
    return true;
  };
  auto take_version = [](const json& v, std::uint32_t& out) {
    if (!v.is_number_integer()) return false;
    if (v.is_number_unsigned()) {
      auto u = v.get<std::uint64_t>();
      if (u > 0xFFFF'FFFFULL) return false;
      out = static_cast<std::uint32_t>(u);
      return true;
    }
    auto i = v.get<std::int64_t>();
    if (i < 0 || i > 0xFFFF'FFFFLL) return false;
    out = static_cast<std::uint32_t>(i);
    return true;
  };
  if (doc.is_array()) {
    if (doc.size() < 3 || doc.size() > 5) return std::nullopt;
    if (!take_string(doc[0], c.host_id) || !take_string(doc[1], c.reg_token_enc) ||
        !take_string(doc[2], c.pw_enc)) {
      return std::nullopt;
    }
    if (doc.size() > 3 && !take_bool(doc[3], c.autostart)) return std::nullopt;
    if (doc.size() > 4 && !take_version(doc[4], c.version)) return std::nullopt;
    return c;
  }
  if (!doc.is_object()) return std::nullopt;
  auto get = [&](const char* key) -> const json* {
    auto it = doc.find(key);
    return it == doc.end() ? nullptr : &*it;
  };
  const json* host = get("host_id");
  const json* token = get("reg_token_enc");
  const json* pw = get("pw_enc");
  if (host == nullptr || token == nullptr || pw == nullptr) return std::nullopt;
  if (!take_string(*host, c.host_id) || !take_string(*token, c.reg_token_enc) ||
      !take_string(*pw, c.pw_enc)) {
    return std::nullopt;
  }
  if (const json* a = get("autostart"); a != nullptr && !take_bool(*a, c.autostart)) return std::nullopt;
  if (const json* v = get("version"); v != nullptr && !take_version(*v, c.version)) return std::nullopt;
  return c;
}

}  // namespace

std::filesystem::path config_dir() {
  auto local = local_app_data_folder();
  auto roaming = roaming_app_data_folder();
  if (local && roaming) return *roaming / "Corvel" / "Corvel" / "config";
  if (const char* appdata = std::getenv("APPDATA"); appdata != nullptr) {
    return std::filesystem::path(appdata) / "Corvel";
  }
  return std::filesystem::path("Corvel");
}

std::filesystem::path config_file_path() { return config_dir() / CONFIG_FILE; }

std::string serialize_config(const Config& c) {
  std::ostringstream out;
  out << "{\n"
      << "  \"host_id\": " << json(c.host_id).dump() << ",\n"
      << "  \"reg_token_enc\": " << json(c.reg_token_enc).dump() << ",\n"
      << "  \"pw_enc\": " << json(c.pw_enc).dump() << ",\n"
      << "  \"autostart\": " << (c.autostart ? "true" : "false") << ",\n"
      << "  \"version\": " << c.version << "\n"
      << "}";
  return out.str();
}

std::optional<Config> parse_config(std::string_view text) {
  // The reader refuses a key given twice at the top level; nlohmann would keep the last.
  std::vector<std::set<std::string>> keys_by_depth;
  bool duplicate = false;
  json::parser_callback_t watch = [&](int depth, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) {
      keys_by_depth.emplace_back();
    } else if (event == json::parse_event_t::object_end) {
      if (!keys_by_depth.empty()) keys_by_depth.pop_back();
    } else if (event == json::parse_event_t::key && depth == 1 && keys_by_depth.size() == 1) {
      if (!keys_by_depth.back().insert(parsed.get<std::string>()).second) duplicate = true;
    }
    return true;
  };
  json doc = json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
  if (doc.is_discarded() || duplicate) return std::nullopt;
  return config_from_json(doc);
}

Result<void> save_config(const Config& config) {
  std::filesystem::path folder = config_dir();
  if (auto made = create_private_folders(folder); !made) return made;
  std::string bytes = serialize_config(config);
  std::filesystem::path temp = folder / TEMP_FILE;
  std::filesystem::path target = folder / CONFIG_FILE;
  if (auto written = write_file_flushed(temp, bytes); !written) return written;
  if (auto renamed = replace_file(temp, target); !renamed) return renamed;
  auto back = read_whole_file(target);
  if (!back || *back != bytes) return fail("config read-back mismatch");
  return {};
}

std::string generate_password(RandomSource& random) {
  std::string password;
  for (int digit = 0; digit < 8; ++digit) {
    std::uint32_t value = 0;
    do {
      std::array<std::uint8_t, 4> raw{};
      if (auto r = random.fill(raw); !r) stop_thread("random generator failed", r.error().message);
      value = std::uint32_t{raw[0]} | (std::uint32_t{raw[1]} << 8) | (std::uint32_t{raw[2]} << 16) |
              (std::uint32_t{raw[3]} << 24);
    } while (value > PASSWORD_DRAW_LIMIT);
    password += static_cast<char>('0' + value % 10);
  }
  return password;
}

std::string generate_password() {
  static const auto source = RandomSource::create();
  return generate_password(*source);
}

Config new_identity() {
  Config c;
  std::array<std::uint8_t, 32> token{};
  fill_random(token);
  c.reg_token = base64_encode(token);
  c.password = generate_password();
  std::array<std::uint8_t, 11> id{};
  fill_random(id);
  for (std::uint8_t b : id) c.host_id += HOST_ID_ALPHABET[b & 31];
  c.reg_token_enc = protect_text(c.reg_token);
  c.pw_enc = protect_text(c.password);
  c.version = 1;
  c.autostart = false;
  c.recovered = false;
  return c;
}

Config recover_config() {
  std::filesystem::path folder = config_dir();
  (void)replace_file(folder / CONFIG_FILE, folder / BAD_FILE);
  Config c = new_identity();
  c.recovered = true;
  (void)save_config(c);
  return c;
}

Config load_config() {
  auto text = read_whole_file(config_file_path());
  if (!text || !is_valid_utf8(*text)) {
    Config fresh = new_identity();
    (void)save_config(fresh);
    return fresh;
  }
  auto parsed = parse_config(*text);
  if (!parsed) return recover_config();
  auto token = dpapi_unprotect(parsed->reg_token_enc);
  auto password = dpapi_unprotect(parsed->pw_enc);
  if (!token || !password || token->empty() || password->empty()) return recover_config();
  parsed->reg_token = std::move(*token);
  parsed->password = std::move(*password);
  parsed->recovered = false;
  return *parsed;
}

void rotate_password(SharedConfig& shared) {
  shared.with([](Config& c) {
    c.password = generate_password();
    c.pw_enc = protect_text(c.password);
    (void)save_config(c);
  });
}

std::string format_display_id(std::string_view host_id) {
  if (host_id.size() != 11) return std::string(host_id);
  // Grouping splits at byte offsets; a non-ASCII ID is shown as it is rather
  // than cut inside a character.
  for (char ch : host_id) {
    if (static_cast<unsigned char>(ch) >= 0x80) return std::string(host_id);
  }
  std::string out;
  out.append(host_id.substr(0, 3))
      .append("-")
      .append(host_id.substr(3, 4))
      .append("-")
      .append(host_id.substr(7, 4));
  return out;
}

std::optional<std::string> dpapi_protect(const std::vector<std::uint8_t>& bytes) {
  static const auto protection = DataProtection::create();
  auto blob = protection->protect(bytes);
  if (!blob) return std::nullopt;
  return base64_encode(*blob);
}

std::optional<std::string> dpapi_unprotect(std::string_view text) {
  static const auto protection = DataProtection::create();
  auto blob = base64_decode(text);
  if (!blob) return std::nullopt;
  auto plain = protection->unprotect(*blob);
  if (!plain) return std::nullopt;
  std::string out(plain->begin(), plain->end());
  if (!is_valid_utf8(out)) return std::nullopt;
  return out;
}

}  // namespace corvel
