// The XTest synthesizer on a connection the caller opened.
#pragma once

#include <X11/Xlib.h>

#include <memory>

#include "platform/error.h"
#include "platform/input_synth.h"

namespace corvel {

// Takes `display` over (it is closed with the synthesizer, or on failure).
Result<std::unique_ptr<InputSynth>> x11_input_synth(Display* display);

}  // namespace corvel
