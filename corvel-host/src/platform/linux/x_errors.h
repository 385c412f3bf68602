// Xlib ends the process on a protocol error or a lost server unless told
// otherwise: these handlers turn both into values on the watched connection.
#pragma once

#include <X11/Xlib.h>

namespace corvel {

// Installs the process's Xlib error handlers (again, when a library put its
// own in place) and keeps errors of `display` for the calls below; errors of
// displays not watched go to the handlers that were there before.
void watch_x_errors(Display* display);
void unwatch_x_errors(Display* display);
// Puts the handlers back in front of any installed since (a toolkit's start).
void claim_x_error_handlers();

// The error code of the first protocol error on `display` since the last
// call; 0 when there was none.
int take_x_protocol_error(Display* display);
// True once the connection to the server is gone; nothing on it works again.
bool x_display_lost(Display* display);

}  // namespace corvel
