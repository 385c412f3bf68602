// Helpers of the Core Audio back-end that need no audio device.
#pragma once

#include <windows.h>
#include <mmreg.h>

#include <string>

#include "platform/audio_format.h"

namespace corvel {

// The fields of a WAVEFORMATEX, and of its extensible tail when the tag and size say there is one.
WaveFormatFields wave_format_fields(const WAVEFORMATEX* format);

// The debug text of a failed call: the component's description, else the system's message for the code.
std::string hresult_debug_text(HRESULT hr);

}  // namespace corvel
