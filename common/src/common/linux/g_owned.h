// Owners for GLib, GObject, GStreamer and GTK objects: a unique_ptr whose
// deleter is the object's own release call, so no release is placed by hand.
//
//   GObjectOwned<GstElement> pipeline{gst_pipeline_new("p")};
//   Owned<GstCaps, gst_caps_unref> caps{gst_caps_from_string("...")};
//   GCharOwned text{gst_sdp_message_as_text(sdp)};
//
// Borrowed pointers stay raw; take a reference first (g_object_ref) to own one.
#pragma once

#include <glib-object.h>
#include <memory>

namespace corvel {

// The deleter that calls `release`; a null pointer is never passed to it.
template <auto release>
struct ReleaseWith {
  template <typename T>
  void operator()(T* object) const noexcept {
    release(object);
  }
};

template <typename T, auto release>
using Owned = std::unique_ptr<T, ReleaseWith<release>>;

// Any GObject: GstElement, GstBus, GstObject, NiceAgent, GtkWidget, AppIndicator...
template <typename T>
using GObjectOwned = Owned<T, g_object_unref>;

using GCharOwned = Owned<gchar, g_free>;
using GErrorOwned = Owned<GError, g_error_free>;
using GStrvOwned = Owned<gchar*, g_strfreev>;

// Takes a new reference to a borrowed GObject.
template <typename T>
GObjectOwned<T> g_object_owned_ref(T* object) {
  return GObjectOwned<T>{object == nullptr ? nullptr : static_cast<T*>(g_object_ref(object))};
}

}  // namespace corvel
