#include "viewer/channels/abr_loop.h"

#include "core/output.h"

namespace corvel {
namespace {

using Clock = std::chrono::steady_clock;

asio::awaitable<void> abr_controller(DataChannelPtr video,
                                     std::shared_ptr<std::atomic<std::uint32_t>> target_bitrate,
                                     std::shared_ptr<std::atomic<std::uint32_t>> shed_counter,
                                     AbrLoopOptions options) {
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor);
  const Clock::time_point start = Clock::now();
  AbrController controller(start, std::move(target_bitrate), std::move(shed_counter));
  // The first tick comes at once; late ticks are skipped, not made up.
  Clock::time_point deadline = start;
  for (;;) {
    timer.expires_at(deadline);
    boost::system::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    const Clock::time_point now = Clock::now();
    const AbrTickResult result = controller.tick(now, *video);
    if (result.kind == AbrTickResult::Kind::Ended) co_return;
    if (result.kind == AbrTickResult::Kind::Decided) options.print(abr_status_line(result.decision));
    deadline = next_abr_deadline(deadline, now, options.period);
  }
}

}  // namespace

void start_abr_controller(boost::asio::any_io_executor executor, DataChannelPtr video,
                          const RtcHostContext& host, ConnectionEnd end) {
  start_abr_controller(std::move(executor), std::move(video), host.target_bitrate, host.shed_counter,
                       AbrLoopOptions{ABR_TICK, print_line, std::move(end)});
}

void start_abr_controller(boost::asio::any_io_executor executor, DataChannelPtr video,
                          std::shared_ptr<std::atomic<std::uint32_t>> target_bitrate,
                          std::shared_ptr<std::atomic<std::uint32_t>> shed_counter, AbrLoopOptions options) {
  if (!options.print) options.print = print_line;
  ConnectionEnd end = options.end;
  asio::co_spawn(executor,
                 abr_controller(std::move(video), std::move(target_bitrate), std::move(shed_counter),
                                std::move(options)),
                 ends_connection_on_exception(std::move(end)));
}

}  // namespace corvel
