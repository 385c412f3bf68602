// The "ctrl" channel's handlers: lines to the message handling, reports
// once the viewer is authenticated.
#pragma once

#include "viewer/channels/channel_env.h"

namespace corvel {

ChannelHandlers ctrl_channel_handlers(const ChannelEnv& env);

}  // namespace corvel
