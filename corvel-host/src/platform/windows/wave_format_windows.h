// Reading a mix format structure of Core Audio.
#pragma once

#include <windows.h>
#include <mmreg.h>

#include "platform/audio_format.h"

namespace corvel {

// The fields of a WAVEFORMATEX, and of its extensible tail when the tag and size say there is one.
WaveFormatFields wave_format_fields(const WAVEFORMATEX* format);

}  // namespace corvel
