// GStreamer glue of the peer connection: promises, session descriptions,
// signal connections with owned user data, and the walk to the DTLS
// transport under the SCTP transport.
#pragma once

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <functional>
#include <string>
#include <utility>

#include "common/linux/g_owned.h"
#include "platform/error.h"

namespace corvel {

using GstStructureOwned = Owned<GstStructure, gst_structure_free>;
using SessionDescriptionOwned = Owned<GstWebRTCSessionDescription, gst_webrtc_session_description_free>;

// Once per process.
void init_gstreamer();

// A promise whose reply goes to `f` (the reply structure, may be null; or
// the stack's error). `f` runs on a thread of the stack.
using PromiseReply = std::function<void(Result<const GstStructure*>)>;
GstPromise* make_promise(PromiseReply f);

std::string sdp_text(const GstWebRTCSessionDescription* desc);
// A description of `type` from SDP text, or an error when the text does not parse.
Result<SessionDescriptionOwned> parse_description(GstWebRTCSDPType type, const std::string& text);

// Connects `handler` with its own copy of `data` as user data, freed with the connection.
template <class Data, class Handler>
void connect_signal(gpointer object, const char* signal, Handler* handler, Data data) {
  g_signal_connect_data(
      object, signal, reinterpret_cast<GCallback>(handler), new Data(std::move(data)),
      [](gpointer d, GClosure*) { delete static_cast<Data*>(d); }, static_cast<GConnectFlags>(0));
}

// The object property `inner` of the object property `outer` of `object`;
// none when either is not there (yet).
GObjectOwned<GObject> nested_object(gpointer object, const char* outer, const char* inner);

// The DTLS transport of the connection's SCTP transport; none before the
// local description made them.
inline GObjectOwned<GObject> dtls_transport(GstElement* webrtc) {
  return nested_object(webrtc, "sctp-transport", "transport");
}

// Stops the pipeline and its bus handler (never from a callback of its own).
void stop_pipeline(GstElement* pipeline);

}  // namespace corvel
