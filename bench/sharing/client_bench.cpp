// The sharing client's live path:
//   BM_TimecodeToTwoPaths: a live timecode stamped from the paths' clocks, built into its datagram and
//     sent to two paths whose links take the bytes (target: under 10 us).
#include "sharing/sharing_messages.hpp"
#include "sharing/sharing_sender.hpp"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

namespace fm = qm::web::feed_message;

// A link that takes every datagram and keeps its length.
class CountingLink final : public qm::sharing::PathLink
{
  public:
    boost::asio::ip::udp::endpoint remote_address() const override { return {}; }
    std::optional<std::string> send_datagram(std::span<const std::uint8_t> payload) override
    {
        bytes += payload.size();
        return std::nullopt;
    }
    boost::asio::awaitable<std::variant<Datagram, qm::sharing::QuicCloseReason>> next_datagram() override
    {
        co_return qm::sharing::QuicCloseReason{};
    }
    void close(std::uint64_t, std::string_view) override {}
    std::size_t bytes = 0;
};

void BM_TimecodeToTwoPaths(benchmark::State& state)
{
    auto first = std::make_shared<CountingLink>();
    auto second = std::make_shared<CountingLink>();
    auto estimate = std::make_shared<qm::sharing::PathClock>();
    estimate->has_estimate = true;
    estimate->offset_us = 12'345;
    estimate->bound_us = 40;
    const qm::sharing::PathList paths{{first, std::make_shared<qm::sharing::PathClock>(), 1},
                                      {second, estimate, 2}};
    std::uint64_t now = 1'000'000;
    std::uint8_t frame = 0;
    for (auto _ : state) {
        const auto ts23 = qm::sharing::compute_ts23(paths, now += 40'000);
        const auto datagram = qm::sharing::build_feed_datagram(
            fm::LiveTimecode{1, 2, 3, frame = (frame + 1) % 25, 25.0F}, ts23);
        qm::sharing::send_path_datagram(paths, *datagram);
    }
    benchmark::DoNotOptimize(first->bytes + second->bytes);
    state.counters["datagram_bytes"] =
        static_cast<double>(first->bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TimecodeToTwoPaths);

} // namespace
