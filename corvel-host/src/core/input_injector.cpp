#include "core/input_injector.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "common/utf8.h"
#include "core/displays.h"
#include "core/output.h"

namespace corvel {
namespace {

std::int32_t clamp_to(std::int64_t value, std::int64_t low, std::int64_t high) {
  return static_cast<std::int32_t>(std::clamp(value, low, std::max(low, high)));
}

void apply_combo(InputSynth& synth, const std::vector<ComboStep>& steps) {
  // Each step is its own send; a failed one does not stop the rest, so a
  // held modifier is always released.
  for (const ComboStep& step : steps) {
    switch (step.action) {
      case ComboStep::Action::Click: (void)synth.key_click(step.key); break;
      case ComboStep::Action::Press: (void)synth.key_press(step.key); break;
      case ComboStep::Action::Release: (void)synth.key_release(step.key); break;
    }
  }
}

}  // namespace

std::string input_synth_failed_line(const Error& error) {
  return "input synthesizer could not be started: " + error.message;
}

std::optional<SynthKey> key_for_name(std::string_view name) {
  struct Entry {
    std::string_view name;
    SynthKey key;
  };
  static constexpr Entry KEYS[] = {
      {"Tab", SynthKey::Tab},        {"Enter", SynthKey::Enter},         {"Escape", SynthKey::Escape},
      {"Delete", SynthKey::Del},     {"Backspace", SynthKey::Backspace}, {"ArrowUp", SynthKey::Up},
      {"ArrowDown", SynthKey::Down}, {"ArrowLeft", SynthKey::Left},      {"ArrowRight", SynthKey::Right},
  };
  for (const Entry& e : KEYS) {
    if (e.name == name) return e.key;
  }
  return std::nullopt;
}

std::optional<std::vector<ComboStep>> combo_for_name(std::string_view name) {
  using A = ComboStep::Action;
  if (name == "win") return std::vector<ComboStep>{{A::Click, SynthKey::LeftWin}};
  if (name == "altf4") {
    return std::vector<ComboStep>{
        {A::Press, SynthKey::Alt}, {A::Click, SynthKey::F4}, {A::Release, SynthKey::Alt}};
  }
  if (name == "alttab") {
    return std::vector<ComboStep>{
        {A::Press, SynthKey::Alt}, {A::Click, SynthKey::Tab}, {A::Release, SynthKey::Alt}};
  }
  return std::nullopt;
}

std::optional<std::vector<TextPiece>> text_batch(std::string_view text) {
  const auto characters = decode_utf8(text);
  if (!characters) return std::nullopt;
  std::vector<TextPiece> pieces;
  pieces.reserve(characters->size());
  for (const char32_t c : *characters) {
    if (c == U'\0') return std::nullopt;
    if (c == U'\t') {
      pieces.push_back({TextPiece::Kind::Key, SynthKey::Tab, 0});
    } else if (c == U'\n') {
      pieces.push_back({TextPiece::Kind::Key, SynthKey::Enter, 0});
    } else {
      pieces.push_back({TextPiece::Kind::Character, SynthKey::Tab, c});
    }
  }
  return pieces;
}

PointerPosition move_rel_target(const MonitorRect& rect, PointerPosition current, std::int32_t dx,
                                std::int32_t dy) {
  const std::int64_t left = rect.left;
  const std::int64_t top = rect.top;
  return {clamp_to(std::int64_t{current.x} + dx, left, left + rect.width - 1),
          clamp_to(std::int64_t{current.y} + dy, top, top + rect.height - 1)};
}

PointerPosition move_abs_target(const MonitorRect& rect, std::int32_t x, std::int32_t y) {
  return {
      clamp_to(std::int64_t{rect.left} + clamp_to(x, 0, std::int64_t{rect.width} - 1), INT32_MIN, INT32_MAX),
      clamp_to(std::int64_t{rect.top} + clamp_to(y, 0, std::int64_t{rect.height} - 1), INT32_MIN, INT32_MAX)};
}

void apply_input_event(const InputEvent& event, InputSynth& synth, const std::vector<MonitorRect>& displays,
                       std::size_t selected) {
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, MoveRel>) {
          const auto current = synth.cursor_position();
          const PointerPosition from = current ? *current : PointerPosition{};
          (void)synth.set_cursor_position(
              move_rel_target(selected_entry(displays, selected), from, e.dx, e.dy));
        } else if constexpr (std::is_same_v<E, MoveAbs>) {
          (void)synth.set_cursor_position(move_abs_target(selected_entry(displays, selected), e.x, e.y));
        } else if constexpr (std::is_same_v<E, ClickLeft>) {
          (void)synth.button_click(MouseButton::Left);
        } else if constexpr (std::is_same_v<E, ClickRight>) {
          (void)synth.button_click(MouseButton::Right);
        } else if constexpr (std::is_same_v<E, LeftDown>) {
          (void)synth.button_down(MouseButton::Left);
        } else if constexpr (std::is_same_v<E, LeftUp>) {
          (void)synth.button_up(MouseButton::Left);
        } else if constexpr (std::is_same_v<E, Scroll>) {
          (void)synth.scroll(std::clamp(e.amount, -MAX_WHEEL_NOTCHES, MAX_WHEEL_NOTCHES));
        } else if constexpr (std::is_same_v<E, Text>) {
          if (const auto pieces = text_batch(e.text); pieces && !pieces->empty())
            (void)synth.type_text(*pieces);
        } else if constexpr (std::is_same_v<E, Key>) {
          if (const auto key = key_for_name(e.name)) (void)synth.key_click(*key);
        } else if constexpr (std::is_same_v<E, KeyCombo>) {
          if (const auto steps = combo_for_name(e.name)) apply_combo(synth, *steps);
        }
      },
      event);
}

std::string input_synth_lost_line() { return "input synthesizer stopped: the desktop connection is lost"; }

void run_input_injector(const InputInjectorShared& shared, InputSynth& synth) {
  while (auto event = shared.input_rx->next()) {
    apply_input_event(*event, synth, *shared.displays,
                      shared.selected_display->load(std::memory_order_relaxed));
    if (synth.lost()) {
      print_error_line(input_synth_lost_line());
      shared.input_rx->close();  // as when it could not start
      return;
    }
  }
}

void input_injector_thread(InputInjectorShared shared) {
  auto synth = InputSynth::create();
  if (!synth) {
    print_error_line(input_synth_failed_line(synth.error()));
    shared.input_rx->close();  // senders go on; their events no longer pile up
    return;
  }
  run_input_injector(shared, **synth);
}

}  // namespace corvel
