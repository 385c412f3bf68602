#include "viewer/peer/webrtc_data_channel.h"

#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include <mutex>

namespace corvel {
namespace {

GstWebRTCDataChannel* as_stack_channel(GObject* channel) {
  return static_cast<GstWebRTCDataChannel*>(static_cast<void*>(channel));
}

}  // namespace

void ConnectionLife::end() {
  std::unique_lock lock(mutex_);
  ended_ = true;
}

bool ConnectionLife::ended() const {
  std::shared_lock lock(mutex_);
  return ended_;
}

WebrtcDataChannel::WebrtcDataChannel(void* channel, std::string label, std::shared_ptr<ConnectionLife> life)
    : channel_(static_cast<GObject*>(channel)), label_(std::move(label)), life_(std::move(life)) {}

bool WebrtcDataChannel::send_text(std::string_view text) {
  const std::string copy(text);
  std::shared_lock lock(life_->mutex_);
  if (life_->ended_) return false;
  GError* error = nullptr;
  const gboolean ok =
      gst_webrtc_data_channel_send_string_full(as_stack_channel(channel_.get()), copy.c_str(), &error);
  const GErrorOwned owned_error{error};
  return ok != FALSE;
}

bool WebrtcDataChannel::send_bytes(std::span<const std::uint8_t> bytes) {
  std::shared_lock lock(life_->mutex_);
  if (life_->ended_) return false;
  const Owned<GBytes, g_bytes_unref> data{g_bytes_new(bytes.data(), bytes.size())};
  GError* error = nullptr;
  const gboolean ok =
      gst_webrtc_data_channel_send_data_full(as_stack_channel(channel_.get()), data.get(), &error);
  const GErrorOwned owned_error{error};
  return ok != FALSE;
}

std::uint64_t WebrtcDataChannel::buffered_amount() {
  guint64 amount = 0;
  g_object_get(channel_.get(), "buffered-amount", &amount, nullptr);
  return amount;
}

bool WebrtcDataChannel::gone() { return life_->ended(); }

}  // namespace corvel
