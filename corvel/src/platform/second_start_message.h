// How a later start's arguments and working folder travel to the first start
// of the shell: the folder, then each argument, each ended by a zero byte.
#pragma once

#include <cstddef>
#include <string>

#include "platform/single_instance.h"

namespace corvel::shell {

// The most a first start reads of one message.
inline constexpr std::size_t MAX_SECOND_START_MESSAGE = 64 * 1024;

std::string encode_second_start(const SecondStart& start);
SecondStart decode_second_start(const std::string& message);

}  // namespace corvel::shell
