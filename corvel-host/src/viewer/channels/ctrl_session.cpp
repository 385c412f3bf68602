#include "viewer/channels/ctrl_session.h"

#include "core/output.h"
#include "viewer/channels/ctrl_lines.h"

namespace corvel {
namespace {

void apply_command(CtrlCommand command, const CtrlContext& ctx) {
  const RtcHostContext& h = ctx.host;
  ViewerState& v = ctx.viewer;
  switch (command) {
    case CtrlCommand::Pli:
      h.keyframe_request->store(true);
      h.shed_counter->fetch_add(1);
      break;
    case CtrlCommand::SoundOn: claim_audio_listener(v, *h.audio_listener_count, *h.audio_wanted); break;
    case CtrlCommand::SoundOff: release_audio_listener(v, *h.audio_listener_count, *h.audio_wanted); break;
    case CtrlCommand::ModeWebcodecs:
      v.jpeg_mode.store(false);
      h.keyframe_request->store(true);
      release_jpeg_viewer(v, *h.jpeg_viewer_count, *h.jpeg_wanted);
      break;
    case CtrlCommand::ModeJpeg:
      v.jpeg_mode.store(true);
      claim_jpeg_viewer(v, *h.jpeg_viewer_count, *h.jpeg_wanted);
      break;
  }
}

void handle_line(const CtrlLine& line, const CtrlContext& ctx) {
  if (const auto* auth = std::get_if<CtrlAuth>(&line)) {
    check_auth_answer(auth->answer, ctx);
    return;
  }
  if (!ctx.viewer.authenticated.load()) return;
  if (const auto* command = std::get_if<CtrlCommand>(&line)) {
    apply_command(*command, ctx);
  } else if (const auto* mon = std::get_if<CtrlMon>(&line)) {
    ctx.host.selected_display->store(clamp_display(mon->display, ctx.host.display_count));
    ctx.host.keyframe_request->store(true);
  } else if (const auto* input = std::get_if<CtrlInput>(&line)) {
    if (auto event = ctx.parse_input_line(input->line)) ctx.host.input_tx.send(std::move(*event));
  }
}

}  // namespace

void check_auth_answer(std::string_view answer, const CtrlContext& ctx) {
  ViewerState& v = ctx.viewer;
  if (v.authenticated.load()) return;
  if (ctx.gate.is_locked()) {
    (void)ctx.port.send_text(AUTH_WAIT_REPLY);
    return;
  }
  const std::string fingerprint = sdp_fingerprint(ctx.port.local_description_sdp().value_or(""));
  const std::string expected = expected_auth_answer(v.auth_key, fingerprint);
  if (auth_answer_matches(answer, expected)) {
    v.authenticated.store(true);
    ctx.gate.reset();
    (void)ctx.port.send_text(AUTH_OK_REPLY);
    print_line(authenticated_line());
    return;
  }
  const unsigned attempt = static_cast<std::uint8_t>(v.auth_attempts.fetch_add(1) + 1);
  (void)ctx.port.send_text(AUTH_BAD_REPLY);
  print_line(auth_rejected_line(attempt));
  // Wrong answers count over all connections too, so spreading guesses over
  // many connections does not escape the lockout.
  const bool recorded = ctx.gate.count_wrong_answer();
  if (recorded || attempt >= MAX_AUTH_ATTEMPTS) {
    if (!recorded) ctx.gate.record_failure();
    ctx.port.close();
  }
}

void handle_ctrl_message(std::string_view message, const CtrlContext& ctx) {
  const std::vector<std::string> lines =
      ctx.viewer.ctrl_line_buffer.with([&](std::string& buffer) { return take_ctrl_lines(buffer, message); });
  for (const std::string& line : lines) handle_line(classify_ctrl_line(line), ctx);
}

}  // namespace corvel
