#include "x_console_window.h"

#include "x_atom.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace corvel::wine {
namespace {

constexpr std::string_view CONSOLE_CLASS = "conhost.exe";

std::string text_property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property) {
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
  std::string text;
  if (reply != nullptr) {
    text.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                static_cast<std::size_t>(xcb_get_property_value_length(reply)));
  }
  std::free(reply);
  return text;
}

bool viewable(xcb_connection_t* c, xcb_window_t window) {
  xcb_get_window_attributes_reply_t* attributes =
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
  const bool shown = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
  std::free(attributes);
  return shown;
}

}  // namespace

bool close_console_window(const std::string& display, const std::string& title_part) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c) != 0) {
    xcb_disconnect(c);
    return false;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const xcb_atom_t wm_class = XCB_ATOM_WM_CLASS;
  const xcb_atom_t name = x_atom(c, "_NET_WM_NAME");
  bool sent = false;
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
  if (tree != nullptr) {
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !sent; ++i) {
      const xcb_window_t window = children[i];
      if (text_property(c, window, wm_class).find(CONSOLE_CLASS) == std::string::npos) continue;
      if (!viewable(c, window)) continue;  // a hidden console, such as another engine's
      if (text_property(c, window, name).find(title_part) == std::string::npos &&
          text_property(c, window, XCB_ATOM_WM_NAME).find(title_part) == std::string::npos)
        continue;
      xcb_client_message_event_t message{};
      message.response_type = XCB_CLIENT_MESSAGE;
      message.format = 32;
      message.window = window;
      message.type = x_atom(c, "WM_PROTOCOLS");
      message.data.data32[0] = x_atom(c, "WM_DELETE_WINDOW");
      message.data.data32[1] = XCB_CURRENT_TIME;
      xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
      sent = true;
    }
    std::free(tree);
  }
  xcb_flush(c);
  xcb_disconnect(c);
  return sent;
}

}  // namespace corvel::wine
