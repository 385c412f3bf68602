#include "viewer/peer/webrtc_glue.h"

#include <exception>
#include <mutex>

#include "core/output.h"
#include "core/thread_body.h"
#include "viewer/peer/connection_end.h"

namespace corvel {
namespace {

void promise_reply(GstPromise* promise, PromiseReply* f) {
  if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) {
    (*f)(fail("the WebRTC stack dropped the request"));
    return;
  }
  const GstStructure* reply = gst_promise_get_reply(promise);
  GError* raw = nullptr;
  if (reply != nullptr && gst_structure_has_field(reply, "error"))
    gst_structure_get(reply, "error", G_TYPE_ERROR, &raw, nullptr);
  if (const GErrorOwned error{raw}) {
    (*f)(fail(error->message));
  } else {
    (*f)(reply);
  }
}

void promise_changed(GstPromise* promise, gpointer data) {
  // No exception may cross the stack's C frames; the reply names no connection.
  try {
    promise_reply(promise, static_cast<PromiseReply*>(data));
  } catch (...) {
    print_error_line(connection_error_line(exception_text(std::current_exception())));
  }
  gst_promise_unref(promise);
}

}  // namespace

void init_gstreamer() {
  static std::once_flag once;
  std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

GstPromise* make_promise(PromiseReply f) {
  return gst_promise_new_with_change_func(promise_changed, new PromiseReply(std::move(f)),
                                          [](gpointer d) { delete static_cast<PromiseReply*>(d); });
}

std::string sdp_text(const GstWebRTCSessionDescription* desc) {
  const GCharOwned text{gst_sdp_message_as_text(desc->sdp)};
  return text ? text.get() : "";
}

Result<SessionDescriptionOwned> parse_description(GstWebRTCSDPType type, const std::string& text) {
  GstSDPMessage* sdp = nullptr;
  if (gst_sdp_message_new_from_text(text.c_str(), &sdp) != GST_SDP_OK || sdp == nullptr) {
    if (sdp != nullptr) gst_sdp_message_free(sdp);
    return fail("the session description does not parse");
  }
  return SessionDescriptionOwned{gst_webrtc_session_description_new(type, sdp)};  // takes the message
}

GObjectOwned<GObject> nested_object(gpointer object, const char* outer, const char* inner) {
  GObject* raw_outer = nullptr;
  g_object_get(object, outer, &raw_outer, nullptr);
  const GObjectOwned<GObject> owned_outer{raw_outer};
  if (!owned_outer) return nullptr;
  GObject* raw_inner = nullptr;
  g_object_get(raw_outer, inner, &raw_inner, nullptr);
  return GObjectOwned<GObject>{raw_inner};
}

void stop_pipeline(GstElement* pipeline) {
  const Owned<GstBus, gst_object_unref> bus{gst_element_get_bus(pipeline)};
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
}

}  // namespace corvel
