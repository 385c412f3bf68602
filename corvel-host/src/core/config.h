// The host's identity, kept in config.json with its secrets protected.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "handover/locked.h"
#include "platform/error.h"

namespace corvel {

class RandomSource;

inline constexpr std::string_view HOST_ID_ALPHABET = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

struct Config {
  // Stored, in this order.
  std::string host_id;
  std::string reg_token_enc;
  std::string pw_enc;
  bool autostart = false;
  std::uint32_t version = 1;
  // In memory only.
  std::string reg_token;
  std::string password;
  bool recovered = false;
};

using SharedConfig = Locked<Config>;

std::filesystem::path config_dir();
std::filesystem::path config_file_path();

Config load_config();
Result<void> save_config(const Config& config);
Config new_identity();
std::string generate_password();
// Eight digits drawn from `random` with rejection sampling, so each is uniform.
std::string generate_password(RandomSource& random);
Config recover_config();
void rotate_password(SharedConfig& shared);

std::string format_display_id(std::string_view host_id);

// The exact bytes save_config writes for these stored members.
std::string serialize_config(const Config& config);
// The five stored members from file text; none when it does not parse.
std::optional<Config> parse_config(std::string_view text);

std::optional<std::string> dpapi_protect(const std::vector<std::uint8_t>& bytes);
std::optional<std::string> dpapi_unprotect(std::string_view text);

}  // namespace corvel
