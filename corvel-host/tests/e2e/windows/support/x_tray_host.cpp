#include "x_tray_host.h"

#include "x_atom.h"

#include <poll.h>

#include <cstdlib>
#include <cstring>

namespace corvel::wine {
namespace {

constexpr std::uint32_t SYSTEM_TRAY_REQUEST_DOCK = 0;
constexpr std::uint16_t HOST_WIDTH = 256;
constexpr std::uint16_t HOST_HEIGHT = 32;

}  // namespace

XTrayHost::XTrayHost(const std::string& display) {
  connection_ = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(connection_) != 0) return;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
  host_ = xcb_generate_id(connection_);
  const std::uint32_t values[] = {
      1, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};  // override-redirect: no window manager
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, host_, screen->root, 0, 0, HOST_WIDTH, HOST_HEIGHT, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  xcb_map_window(connection_, host_);
  const xcb_atom_t selection = x_atom(connection_, "_NET_SYSTEM_TRAY_S0");
  opcode_ = x_atom(connection_, "_NET_SYSTEM_TRAY_OPCODE");
  xcb_set_selection_owner(connection_, host_, selection, XCB_CURRENT_TIME);
  // Tell clients already running that a tray has come.
  xcb_client_message_event_t manager{};
  manager.response_type = XCB_CLIENT_MESSAGE;
  manager.format = 32;
  manager.window = screen->root;
  manager.type = x_atom(connection_, "MANAGER");
  manager.data.data32[0] = XCB_CURRENT_TIME;
  manager.data.data32[1] = selection;
  manager.data.data32[2] = host_;
  xcb_send_event(connection_, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&manager));
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, selection), nullptr);
  ok_ = owner != nullptr && owner->owner == host_;
  std::free(owner);
  thread_ = std::thread([this] { run(); });
}

XTrayHost::~XTrayHost() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  xcb_disconnect(connection_);
}

void XTrayHost::run() {
  const int fd = xcb_get_file_descriptor(connection_);
  while (!stop_) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
        const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (message->type == opcode_ && message->data.data32[1] == SYSTEM_TRAY_REQUEST_DOCK)
          dock(message->data.data32[2]);
      }
      std::free(event);
    }
    if (xcb_connection_has_error(connection_) != 0) return;
    pollfd p{fd, POLLIN, 0};
    (void)::poll(&p, 1, 100);
  }
}

void XTrayHost::dock(xcb_window_t icon) {
  xcb_reparent_window(connection_, icon, host_, 0, 0);
  xcb_map_window(connection_, icon);
  xcb_flush(connection_);
  std::lock_guard lock(mutex_);
  docked_.push_back(icon);
}

std::size_t XTrayHost::docked_count() const {
  std::lock_guard lock(mutex_);
  return docked_.size();
}

std::size_t XTrayHost::shown_count() const {
  std::vector<xcb_window_t> docked;
  {
    std::lock_guard lock(mutex_);
    docked = docked_;
  }
  std::size_t shown = 0;
  for (xcb_window_t icon : docked) {
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, icon), nullptr);
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, icon), nullptr);
    if (tree != nullptr && attributes != nullptr && tree->parent == host_ &&
        attributes->map_state == XCB_MAP_STATE_VIEWABLE)
      ++shown;
    std::free(tree);
    std::free(attributes);
  }
  return shown;
}

}  // namespace corvel::wine
