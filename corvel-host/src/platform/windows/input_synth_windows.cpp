// Input through SendInput; pointer positions through SetCursorPos.
#include <windows.h>

#include "platform/input_synth.h"
#include "platform/windows/input_batches.h"

namespace corvel {
namespace {

constexpr int WHEEL_STEP = 120;

INPUT mouse_input(DWORD flags, DWORD data = 0) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flags;
  input.mi.mouseData = data;
  input.mi.dwExtraInfo = INPUT_EXTRA_INFO;
  return input;
}

INPUT keyboard_input(WORD virtual_key, WORD scan, DWORD flags) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = virtual_key;
  input.ki.wScan = scan;
  input.ki.dwFlags = flags;
  input.ki.dwExtraInfo = INPUT_EXTRA_INFO;
  return input;
}

void append_key(std::vector<INPUT>& out, SynthKey key, KeyAction action, const ScanCodeOf& scan_code_of) {
  const WORD vk = virtual_key_of(key);
  const WORD scan = scan_code_of(vk);
  const DWORD extended = is_extended_key(key) ? KEYEVENTF_EXTENDEDKEY : 0;
  if (action != KeyAction::Release) out.push_back(keyboard_input(vk, scan, extended));
  if (action != KeyAction::Press) out.push_back(keyboard_input(vk, scan, extended | KEYEVENTF_KEYUP));
}

void append_code_unit(std::vector<INPUT>& out, WORD unit) {
  out.push_back(keyboard_input(0, unit, KEYEVENTF_UNICODE));
  out.push_back(keyboard_input(0, unit, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP));
}

// The scan code under the layout of the thread that owns the foreground window.
WORD foreground_scan_code(WORD virtual_key) {
  const HWND foreground = GetForegroundWindow();
  const DWORD thread = foreground != nullptr ? GetWindowThreadProcessId(foreground, nullptr) : 0;
  const HKL layout = GetKeyboardLayout(thread);
  return static_cast<WORD>(MapVirtualKeyExW(virtual_key, MAPVK_VK_TO_VSC_EX, layout));
}

Result<void> send(std::vector<INPUT> inputs) {
  if (inputs.empty()) return {};
  const UINT count = static_cast<UINT>(inputs.size());
  if (SendInput(count, inputs.data(), sizeof(INPUT)) != count) return fail("SendInput took fewer events");
  return {};
}

class WindowsInputSynth final : public InputSynth {
 public:
  Result<PointerPosition> cursor_position() override {
    POINT p{};
    if (GetCursorPos(&p) == FALSE) return fail("GetCursorPos failed");
    return PointerPosition{p.x, p.y};
  }

  Result<void> set_cursor_position(PointerPosition position) override {
    if (SetCursorPos(position.x, position.y) == FALSE) return fail("SetCursorPos failed");
    return {};
  }

  Result<void> button_click(MouseButton b) override { return send(button_inputs(b, ButtonAction::Click)); }
  Result<void> button_down(MouseButton b) override { return send(button_inputs(b, ButtonAction::Down)); }
  Result<void> button_up(MouseButton b) override { return send(button_inputs(b, ButtonAction::Up)); }
  Result<void> scroll(std::int32_t notches) override { return send(wheel_inputs(notches)); }

  Result<void> key_click(SynthKey key) override {
    return send(key_inputs(key, KeyAction::Click, foreground_scan_code));
  }
  Result<void> key_press(SynthKey key) override {
    return send(key_inputs(key, KeyAction::Press, foreground_scan_code));
  }
  Result<void> key_release(SynthKey key) override {
    return send(key_inputs(key, KeyAction::Release, foreground_scan_code));
  }
  Result<void> type_text(const std::vector<TextPiece>& pieces) override {
    return send(text_inputs(pieces, foreground_scan_code));
  }
};

}  // namespace

WORD virtual_key_of(SynthKey key) {
  switch (key) {
    case SynthKey::Tab: return VK_TAB;
    case SynthKey::Enter: return VK_RETURN;
    case SynthKey::Escape: return VK_ESCAPE;
    case SynthKey::Del: return VK_DELETE;
    case SynthKey::Backspace: return VK_BACK;
    case SynthKey::Up: return VK_UP;
    case SynthKey::Down: return VK_DOWN;
    case SynthKey::Left: return VK_LEFT;
    case SynthKey::Right: return VK_RIGHT;
    case SynthKey::LeftWin: return VK_LWIN;
    case SynthKey::Alt: return VK_MENU;
    case SynthKey::F4: return VK_F4;
  }
  return 0;
}

bool is_extended_key(SynthKey key) {
  switch (key) {
    case SynthKey::Del:
    case SynthKey::Up:
    case SynthKey::Down:
    case SynthKey::Left:
    case SynthKey::Right: return true;
    default: return false;
  }
}

std::vector<INPUT> button_inputs(MouseButton button, ButtonAction action) {
  const bool left = button == MouseButton::Left;
  const DWORD down = left ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_RIGHTDOWN;
  const DWORD up = left ? MOUSEEVENTF_LEFTUP : MOUSEEVENTF_RIGHTUP;
  std::vector<INPUT> out;
  if (action != ButtonAction::Up) out.push_back(mouse_input(down));
  if (action != ButtonAction::Down) out.push_back(mouse_input(up));
  return out;
}

std::vector<INPUT> wheel_inputs(std::int32_t notches) {
  // Positive notches turn the wheel towards the user: negative wheel data.
  const std::int32_t data = -WHEEL_STEP * notches;
  return {mouse_input(MOUSEEVENTF_WHEEL, static_cast<DWORD>(data))};
}

std::vector<INPUT> key_inputs(SynthKey key, KeyAction action, const ScanCodeOf& scan_code_of) {
  std::vector<INPUT> out;
  append_key(out, key, action, scan_code_of);
  return out;
}

std::vector<INPUT> text_inputs(const std::vector<TextPiece>& pieces, const ScanCodeOf& scan_code_of) {
  std::vector<INPUT> out;
  for (const TextPiece& piece : pieces) {
    if (piece.kind == TextPiece::Kind::Key) {
      append_key(out, piece.key, KeyAction::Click, scan_code_of);
    } else if (piece.character < 0x10000) {
      append_code_unit(out, static_cast<WORD>(piece.character));
    } else {
      const char32_t v = piece.character - 0x10000;
      append_code_unit(out, static_cast<WORD>(0xD800 + (v >> 10U)));
      append_code_unit(out, static_cast<WORD>(0xDC00 + (v & 0x3FFU)));
    }
  }
  return out;
}

Result<std::unique_ptr<InputSynth>> InputSynth::create() { return std::make_unique<WindowsInputSynth>(); }

}  // namespace corvel
