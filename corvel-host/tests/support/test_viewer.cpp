#define GST_USE_UNSTABLE_API
#include "support/test_viewer.h"

#include "support/test_viewer_book.h"

#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <future>

namespace corvel::test {

struct TestViewer::State : TestViewerBook {
  GstElement* pipeline = nullptr;
  GstElement* webrtc = nullptr;
  TestViewer* owner = nullptr;
  std::map<std::string, GstWebRTCDataChannel*> by_label;  // under the book's lock
};

namespace {

struct ChannelRef {
  TestViewer::State* s;
  std::string label;
};

void push_message(ChannelRef* ref, std::string text) { ref->s->add_message(ref->label, std::move(text)); }

void on_string(GstWebRTCDataChannel*, gchar* text, gpointer data) {
  push_message(static_cast<ChannelRef*>(data), text != nullptr ? text : "");
}

void on_data(GstWebRTCDataChannel*, GBytes* bytes, gpointer data) {
  gsize size = 0;
  const auto* raw = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  push_message(static_cast<ChannelRef*>(data), std::string(raw != nullptr ? raw : "", size));
}

void collect_messages(TestViewer::State* s, GstWebRTCDataChannel* channel, const std::string& label) {
  auto* ref = new ChannelRef{s, label};
  auto free_ref = [](gpointer d, GClosure*) { delete static_cast<ChannelRef*>(d); };
  g_signal_connect_data(channel, "on-message-string", reinterpret_cast<GCallback>(on_string), ref, nullptr,
                        static_cast<GConnectFlags>(0));
  g_signal_connect_data(channel, "on-message-data", reinterpret_cast<GCallback>(on_data), ref, free_ref,
                        static_cast<GConnectFlags>(0));
}

void on_data_channel(GstElement*, GstWebRTCDataChannel* channel, gpointer data) {
  auto* s = static_cast<TestViewer::State*>(data);
  ReceivedChannel info;
  gchar* label = nullptr;
  gboolean ordered = TRUE;
  gint max_retransmits = -1;
  g_object_get(channel, "label", &label, "ordered", &ordered, "max-retransmits", &max_retransmits, nullptr);
  info.label = label != nullptr ? label : "";
  g_free(label);
  info.ordered = ordered != FALSE;
  info.max_retransmits = max_retransmits;
  collect_messages(s, channel, info.label);
  {
    std::lock_guard lock(s->mutex);
    s->by_label[info.label] = static_cast<GstWebRTCDataChannel*>(g_object_ref(channel));
  }
  s->add_channel(info);
}

void on_ice_candidate(GstElement*, guint, gchar* candidate, gpointer data) {
  auto* s = static_cast<TestViewer::State*>(data);
  s->owner->on_candidate_public(candidate);
}

GstSDPMessage* parse(const std::string& text) {
  GstSDPMessage* sdp = nullptr;
  if (gst_sdp_message_new_from_text(text.c_str(), &sdp) != GST_SDP_OK) return nullptr;
  return sdp;
}

// Emits `signal` with a promise and waits for its reply.
GstStructure* call_with_promise(GstElement* webrtc, const char* signal, gpointer arg) {
  GstPromise* promise = gst_promise_new();
  g_signal_emit_by_name(webrtc, signal, arg, promise);
  GstStructure* copy = nullptr;
  if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED) {
    const GstStructure* reply = gst_promise_get_reply(promise);
    if (reply != nullptr) copy = gst_structure_copy(reply);
  }
  gst_promise_unref(promise);
  return copy;
}

}  // namespace

bool TestViewer::on_the_engine_stack() { return false; }

TestViewer::TestViewer() : s_(new State) {
  gst_init(nullptr, nullptr);
  s_->owner = this;
  s_->pipeline = gst_pipeline_new(nullptr);
  s_->webrtc = gst_element_factory_make("webrtcbin", nullptr);
  gst_object_ref_sink(s_->pipeline);
  gst_bin_add(GST_BIN_CAST(s_->pipeline), s_->webrtc);
  gst_util_set_object_arg(reinterpret_cast<GObject*>(s_->webrtc), "bundle-policy", "max-bundle");
  GObject* ice = nullptr;
  g_object_get(s_->webrtc, "ice-agent", &ice, nullptr);
  GObject* agent = nullptr;
  g_object_get(ice, "agent", &agent, nullptr);
  g_object_set(agent, "upnp", FALSE, "ice-tcp", FALSE, nullptr);
  g_object_unref(agent);
  g_object_unref(ice);
  g_signal_connect_data(s_->webrtc, "on-data-channel", reinterpret_cast<GCallback>(on_data_channel), s_,
                        nullptr, static_cast<GConnectFlags>(0));
  g_signal_connect_data(s_->webrtc, "on-ice-candidate", reinterpret_cast<GCallback>(on_ice_candidate), s_,
                        nullptr, static_cast<GConnectFlags>(0));
  gst_element_set_state(s_->pipeline, GST_STATE_PLAYING);
}

TestViewer::~TestViewer() {
  stop();
  for (auto& [label, channel] : s_->by_label) g_object_unref(channel);
  gst_object_unref(s_->pipeline);
  delete s_;
}

void TestViewer::on_candidate_public(const std::string& candidate) {
  if (on_candidate_) on_candidate_(candidate);
}

std::string TestViewer::answer(const std::string& offer_sdp) {
  GstSDPMessage* offer = parse(offer_sdp);
  if (offer == nullptr) return {};
  GstWebRTCSessionDescription* remote = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, offer);
  if (GstStructure* r = call_with_promise(s_->webrtc, "set-remote-description", remote))
    gst_structure_free(r);
  gst_webrtc_session_description_free(remote);
  GstStructure* reply = call_with_promise(s_->webrtc, "create-answer", nullptr);
  if (reply == nullptr) return {};
  GstWebRTCSessionDescription* answer = nullptr;
  gst_structure_get(reply, "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &answer, nullptr);
  gst_structure_free(reply);
  if (answer == nullptr) return {};
  gchar* text = gst_sdp_message_as_text(answer->sdp);
  std::string out = text;
  g_free(text);
  if (GstStructure* r = call_with_promise(s_->webrtc, "set-local-description", answer)) gst_structure_free(r);
  gst_webrtc_session_description_free(answer);
  return out;
}

void TestViewer::add_candidate(const std::string& candidate, unsigned mline_index) {
  g_signal_emit_by_name(s_->webrtc, "add-ice-candidate", mline_index, candidate.c_str());
}

std::optional<std::vector<ReceivedChannel>> TestViewer::wait_channels(std::size_t count,
                                                                      std::chrono::milliseconds timeout) {
  return s_->wait_channels(count, timeout);
}

namespace {
GstWebRTCDataChannel* find_open(TestViewer::State* s, const std::string& label) {
  std::lock_guard lock(s->mutex);
  auto it = s->by_label.find(label);
  return it == s->by_label.end() || s->stopped ? nullptr : it->second;
}
}  // namespace

bool TestViewer::send(const std::string& label, const std::string& text) {
  GstWebRTCDataChannel* channel = find_open(s_, label);
  if (channel == nullptr) return false;
  return gst_webrtc_data_channel_send_string_full(channel, text.c_str(), nullptr) != FALSE;
}

bool TestViewer::send_bytes(const std::string& label, const std::string& bytes) {
  GstWebRTCDataChannel* channel = find_open(s_, label);
  if (channel == nullptr) return false;
  GBytes* data = g_bytes_new(bytes.data(), bytes.size());
  const gboolean ok = gst_webrtc_data_channel_send_data_full(channel, data, nullptr);
  g_bytes_unref(data);
  return ok != FALSE;
}

std::optional<std::string> TestViewer::next_message(const std::string& label,
                                                    std::chrono::milliseconds timeout) {
  return s_->next_message(label, timeout);
}

bool TestViewer::open_channel(const std::string& label) {
  GstWebRTCDataChannel* channel = nullptr;
  g_signal_emit_by_name(s_->webrtc, "create-data-channel", label.c_str(), nullptr, &channel);
  if (channel == nullptr) return false;
  collect_messages(s_, channel, label);
  std::lock_guard lock(s_->mutex);
  s_->by_label[label] = channel;
  return true;
}

bool TestViewer::channel_closed(const std::string& label) {
  GstWebRTCDataChannel* channel = nullptr;
  {
    std::lock_guard lock(s_->mutex);
    auto it = s_->by_label.find(label);
    if (it == s_->by_label.end()) return false;
    channel = it->second;
  }
  GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CONNECTING;
  g_object_get(channel, "ready-state", &state, nullptr);
  return state == GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
}

std::optional<std::string> TestViewer::remote_certificate_pem() {
  GObject* sctp = nullptr;
  g_object_get(s_->webrtc, "sctp-transport", &sctp, nullptr);
  if (sctp == nullptr) return std::nullopt;
  GObject* dtls = nullptr;
  g_object_get(sctp, "transport", &dtls, nullptr);
  g_object_unref(sctp);
  if (dtls == nullptr) return std::nullopt;
  gchar* pem = nullptr;
  g_object_get(dtls, "remote-certificate", &pem, nullptr);
  g_object_unref(dtls);
  if (pem == nullptr) return std::nullopt;
  std::string out(pem);
  g_free(pem);
  return out;
}

void TestViewer::stop() {
  {
    std::lock_guard lock(s_->mutex);
    if (s_->stopped) return;
    s_->stopped = true;
  }
  gst_element_set_state(s_->pipeline, GST_STATE_NULL);
}

}  // namespace corvel::test
