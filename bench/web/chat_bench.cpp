// The chat's receive of a 200-byte message (decryption, record, nonce memory): well under 10 us, so a
// flood of valid datagrams costs the UI thread little beyond its rows.
#include "messages/testing/recording_sender.hpp"
#include "web/chat_state.hpp"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

void BM_ChatReceive200ByteMessage(benchmark::State& state)
{
    // More blobs than the nonce memory holds, so each comes round again as a new message.
    constexpr std::size_t kBlobs = 4 * qm::web::kChatNonceMemory;
    qm::web::SharedChatState sender;
    qm::testing::RecordingNetSender net;
    std::vector<std::vector<std::uint8_t>> blobs;
    for (std::size_t i = 0; i < kBlobs; ++i) {
        auto blob = sender.send(net, "lighting desk", std::string(200, 'm'));
        if (!blob) {
            state.SkipWithError("no blob");
            return;
        }
        blobs.push_back(std::move(*blob));
        (void)net.take();
    }
    qm::web::SharedChatState receiver;
    std::size_t next = 0;
    for (auto _ : state) {
        auto message = receiver.receive(blobs[next]);
        if (!message) {
            state.SkipWithError("not received");
            return;
        }
        benchmark::DoNotOptimize(message);
        next = (next + 1) % kBlobs;
    }
}
BENCHMARK(BM_ChatReceive200ByteMessage);

} // namespace
