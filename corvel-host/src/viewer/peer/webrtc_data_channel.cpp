#include "viewer/peer/webrtc_data_channel.h"

#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include <mutex>

namespace corvel {

void ConnectionLife::end() {
  std::unique_lock lock(mutex_);
  ended_ = true;
}

bool ConnectionLife::ended() const {
  std::shared_lock lock(mutex_);
  return ended_;
}

WebrtcDataChannel::WebrtcDataChannel(void* channel, std::string label,
                                     std::shared_ptr<ConnectionLife> life)
    : channel_(channel), label_(std::move(label)), life_(std::move(life)) {}

WebrtcDataChannel::~WebrtcDataChannel() { g_object_unref(static_cast<GObject*>(channel_)); }

bool WebrtcDataChannel::send_text(std::string_view text) {
  const std::string copy(text);
  std::shared_lock lock(life_->mutex_);
  if (life_->ended_) return false;
  GError* error = nullptr;
  const gboolean ok = gst_webrtc_data_channel_send_string_full(
      static_cast<GstWebRTCDataChannel*>(channel_), copy.c_str(), &error);
  if (error != nullptr) g_error_free(error);
  return ok != FALSE;
}

bool WebrtcDataChannel::send_bytes(std::span<const std::uint8_t> bytes) {
  std::shared_lock lock(life_->mutex_);
  if (life_->ended_) return false;
  GBytes* data = g_bytes_new(bytes.data(), bytes.size());
  GError* error = nullptr;
  const gboolean ok = gst_webrtc_data_channel_send_data_full(
      static_cast<GstWebRTCDataChannel*>(channel_), data, &error);
  g_bytes_unref(data);
  if (error != nullptr) g_error_free(error);
  return ok != FALSE;
}

std::uint64_t WebrtcDataChannel::buffered_amount() {
  guint64 amount = 0;
  g_object_get(static_cast<GObject*>(channel_), "buffered-amount", &amount, nullptr);
  return amount;
}

bool WebrtcDataChannel::gone() { return life_->ended(); }

}  // namespace corvel
