// The SendInput arrays of each synthesised operation, built apart from the
// send so that they can be checked.
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

#include "platform/input_synth.h"

namespace corvel {

// Marks every event this engine sends, for programs that watch the input stream.
inline constexpr ULONG_PTR INPUT_EXTRA_INFO = 100;

// The scan code of a virtual key under the keyboard layout to type with.
using ScanCodeOf = std::function<WORD(WORD virtual_key)>;

enum class ButtonAction { Click, Down, Up };
enum class KeyAction { Click, Press, Release };

WORD virtual_key_of(SynthKey key);
bool is_extended_key(SynthKey key);

std::vector<INPUT> button_inputs(MouseButton button, ButtonAction action);
std::vector<INPUT> wheel_inputs(std::int32_t notches);
std::vector<INPUT> key_inputs(SynthKey key, KeyAction action, const ScanCodeOf& scan_code_of);
std::vector<INPUT> text_inputs(const std::vector<TextPiece>& pieces, const ScanCodeOf& scan_code_of);

}  // namespace corvel
