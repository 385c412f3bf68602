// A booted Wine prefix to copy from. Every test process needs a prefix of its
// own, and booting one (wineboot -i) costs tens of seconds, a copy well under
// one: the first process of a run boots it once, under a lock, into the
// cache, keyed by Wine's version; the others wait for it and copy it.
#pragma once

#include <filesystem>
#include <string>

namespace corvel::wine {

// Fills the empty folder `prefix` with a booted prefix; gives what failed,
// or the empty text.
std::string copy_booted_prefix(const std::filesystem::path& prefix);

}  // namespace corvel::wine
