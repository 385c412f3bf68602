// Applies the viewer's input events to the host's pointer and keyboard.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/input_channel.h"
#include "core/input_event.h"
#include "platform/monitor.h"
#include "platform/error.h"
#include "platform/input_synth.h"

namespace corvel {

struct InputInjectorShared {
  std::shared_ptr<InputReceiver> input_rx;
  std::shared_ptr<const std::vector<MonitorRect>> displays;
  std::shared_ptr<std::atomic<std::size_t>> selected_display;
};

// The standard-error line when the synthesizer cannot start.
std::string input_synth_failed_line(const Error& error);
std::string input_synth_lost_line();

// The key a `Key` name names (exact, case-sensitive); none when unknown.
std::optional<SynthKey> key_for_name(std::string_view name);

// One step of a named combination.
struct ComboStep {
  enum class Action { Click, Press, Release };
  Action action = Action::Click;
  SynthKey key = SynthKey::Tab;
  friend bool operator==(const ComboStep&, const ComboStep&) = default;
};

// The steps of a `KeyCombo` name, in order; none when unknown.
std::optional<std::vector<ComboStep>> combo_for_name(std::string_view name);

// The batch that types `text`: tab and line feed as key clicks, every other
// character as itself; none when the text holds a NUL (nothing is typed).
std::optional<std::vector<TextPiece>> text_batch(std::string_view text);

// Pointer targets inside `rect`, formed without wrap-around.
PointerPosition move_rel_target(const MonitorRect& rect, PointerPosition current, std::int32_t dx,
                                std::int32_t dy);
PointerPosition move_abs_target(const MonitorRect& rect, std::int32_t x, std::int32_t y);

// Applies one event against the selected entry; failures are dropped.
void apply_input_event(const InputEvent& event, InputSynth& synth, const std::vector<MonitorRect>& displays,
                       std::size_t selected);

// Applies events in order until every sending end is gone, or until the
// synthesizer has lost the desktop (reported; the channel is closed).
void run_input_injector(const InputInjectorShared& shared, InputSynth& synth);

// The thread body: starts the synthesizer (or reports that it cannot) and runs.
void input_injector_thread(InputInjectorShared shared);

}  // namespace corvel
