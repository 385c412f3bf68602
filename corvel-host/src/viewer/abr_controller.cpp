#include "viewer/abr_controller.h"

namespace corvel {

void start_abr_controller(boost::asio::any_io_executor /*executor*/, DataChannelPtr /*video*/,
                          const RtcHostContext& /*host*/) {}

}  // namespace corvel
