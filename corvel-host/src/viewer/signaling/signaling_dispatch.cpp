#include "viewer/signaling/signaling_dispatch.h"

#include <string>

#include <nlohmann/json.hpp>

#include "async/completion.h"
#include "core/output.h"
#include "viewer/signaling/signaling_messages.h"

namespace corvel {
namespace {

using nlohmann::json;

asio::awaitable<Result<void>> on_viewer_joined(SignalingSessionState& state) {
  state.lines.out(viewer_joined_line());
  auto built = co_await await_completion<Result<PeerConnectionPtr>>(
      [&](std::function<void(Result<PeerConnectionPtr>)> done) {
        state.build_peer(*state.ctx, state.outbox, state.turn_cred_slot, std::move(done));
      });
  if (!built) co_return fail(built.error().message);
  PeerConnectionPtr peer = std::move(*built);
  if (!peer) co_return fail("peer connection missing");

  auto offer = co_await await_completion<Result<std::string>>(
      [&](std::function<void(Result<std::string>)> done) { peer->create_offer(std::move(done)); });
  if (!offer) co_return fail(offer.error().message);

  // Asked for before the offer is set, so a quick completion is not missed.
  auto executor = co_await asio::this_coro::executor;
  OneShotEvent gathered(executor);
  peer->on_gathering_complete(gathered.setter());

  auto local = co_await await_completion<Result<void>>(
      [&](std::function<void(Result<void>)> done) { peer->set_local_offer(*offer, std::move(done)); });
  if (!local) co_return fail(local.error().message);

  co_await gathered.wait();
  std::string sdp = peer->local_description_sdp().value_or("");
  state.lines.out(gathering_complete_line());
  if (!state.outbox->push_text(offer_message(sdp))) co_return fail("signal outbox closed");
  state.current_peer = std::move(peer);
  co_return Result<void>{};
}

void on_turn_cred(const json& message, SignalingSessionState& state) {
  auto cred = parse_turn_cred_reply(message);
  if (!cred) return;
  state.lines.out(turn_cred_line(cred->urls));
  state.turn_cred_slot->store(std::move(*cred));
}

// A viewer's message that its connection cannot take (a description that does
// not parse, a connection already closed) ends that connection only: the
// session and the other viewers go on.
void end_peer(const PeerConnectionPtr& peer, std::string_view what, const std::string& error,
              SignalingSessionState& state) {
  state.lines.err(viewer_message_refused_line(what, error));
  peer->close_later();
  if (state.current_peer == peer) state.current_peer.reset();
}

asio::awaitable<Result<void>> add_candidate(PeerConnection& peer, RemoteCandidate candidate) {
  co_return co_await await_completion<Result<void>>([&](std::function<void(Result<void>)> done) {
    peer.add_ice_candidate(candidate.candidate, candidate.sdp_mid, candidate.sdp_mline_index,
                           std::move(done));
  });
}

asio::awaitable<Result<void>> on_answer(const json& data, SignalingSessionState& state) {
  auto sdp = data.find("sdp");
  if (sdp == data.end() || !sdp->is_string()) co_return Result<void>{};
  const auto& sdp_text = sdp->get_ref<const std::string&>();
  state.lines.out(answer_candidates_line(candidate_lines(sdp_text)));

  // The answer applies to the connection it was sent for, even if a newer
  // one replaces it meanwhile.
  PeerConnectionPtr peer = state.current_peer;
  auto applied = co_await await_completion<Result<void>>(
      [&](std::function<void(Result<void>)> done) { peer->set_remote_answer(sdp_text, std::move(done)); });
  if (!applied) {
    end_peer(peer, "answer", applied.error().message, state);
    co_return Result<void>{};
  }
  state.lines.out(answer_applied_line());

  auto list = data.find("candidates");
  if (list == data.end() || !list->is_array()) co_return Result<void>{};
  state.lines.out(answer_bundled_line(list->size()));
  for (const auto& member : *list) {
    auto candidate = parse_remote_candidate(member);
    if (!candidate) continue;
    if (auto added = co_await add_candidate(*peer, *candidate); !added) {
      end_peer(peer, "ICE candidate", added.error().message, state);
      break;
    }
  }
  co_return Result<void>{};
}

asio::awaitable<void> on_remote_ice(const json& data, SignalingSessionState& state) {
  auto candidate = parse_remote_candidate(data);
  if (!candidate) co_return;
  state.lines.out(remote_candidate_line(candidate->candidate));
  PeerConnectionPtr peer = state.current_peer;
  if (auto added = co_await add_candidate(*peer, std::move(*candidate)); !added)
    end_peer(peer, "ICE candidate", added.error().message, state);
}

asio::awaitable<Result<void>> on_signal(const json& message, SignalingSessionState& state) {
  auto data = message.find("data");
  if (data == message.end() || !data->is_object()) co_return Result<void>{};
  auto kind = data->find("kind");
  if (kind == data->end() || !kind->is_string()) co_return Result<void>{};
  if (!state.current_peer) co_return Result<void>{};
  const auto& kind_text = kind->get_ref<const std::string&>();
  if (kind_text == "answer") co_return co_await on_answer(*data, state);
  if (kind_text == "ice") co_await on_remote_ice(*data, state);
  co_return Result<void>{};
}

}  // namespace

SignalingLines printed_lines() { return SignalingLines{.out = print_line, .err = print_error_line}; }

asio::awaitable<Result<void>> handle_signaling_text(std::string_view text, SignalingSessionState& state) {
  json message = json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object()) co_return Result<void>{};
  auto type = message.find("type");
  if (type == message.end() || !type->is_string()) co_return Result<void>{};
  const auto& name = type->get_ref<const std::string&>();
  if (name == "viewer-joined") co_return co_await on_viewer_joined(state);
  if (name == "turn-cred") {
    on_turn_cred(message, state);
  } else if (name == "signal") {
    co_return co_await on_signal(message, state);
  }
  co_return Result<void>{};
}

}  // namespace corvel
