// Decoding cost of the feed datagrams that arrive most often: time and metadata packets.
#include "feed/codec/brv_decode.hpp"
#include "msgpack/writer.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>
#include <vector>

namespace {

namespace mp = qm::msgpack;
using Buffer = std::vector<std::uint8_t>;

// A kind 1 datagram as a gateway sends it: the kind byte, then the record as a map by name.
Buffer time_datagram()
{
    // Braces make a single byte of value 1; parentheses would make one zero byte.
    Buffer d{1};
    // Must equal the number of name and value pairs written below: six doubles, three floats, Deck
    // and Beat make 11. A new field needs a higher count, or the map ends before it.
    mp::write_map_header(d, 11);
    const char* f64_names[] = {"Position", "Position2", "Pitch", "NormalizedPosition", "BPM", "Length"};
    // Matched to the names by index, so both arrays must keep the same order. The numbers agree
    // with each other: 93.48 / 300 = 0.3116.
    const double f64_values[] = {93.48, 187.0, 1.02, 0.3116, 124.0, 300.0};
    for (int i = 0; i < 6; ++i) {
        mp::write_str(d, f64_names[i]);
        mp::write_f64(d, f64_values[i]);
    }
    for (const char* name : {"EQLow", "EQMid", "EQHigh"}) {
        mp::write_str(d, name);
        mp::write_f32(d, 0.5f);
    }
    mp::write_str(d, "Deck");
    mp::write_uint(d, 2);
    mp::write_str(d, "Beat");
    mp::write_uint(d, 3);
    return d;
}

// The kind 2 counterpart, mostly strings where the time packet is mostly numbers.
Buffer metadata_datagram()
{
    Buffer d{2};
    mp::write_map_header(d, 5);
    mp::write_str(d, "Deck");
    mp::write_uint(d, 2);
    mp::write_str(d, "Title");
    mp::write_str(d, "Midnight Harbour (Extended Mix)");
    mp::write_str(d, "Artist");
    mp::write_str(d, "The Quiet Tides");
    mp::write_str(d, "Album");
    mp::write_str(d, "Harbour Lights EP");
    mp::write_str(d, "FilePath");
    // At 73 bytes this exceeds the 31 that a MessagePack fixstr can hold, so it needs a longer
    // string header.
    mp::write_str(d, "/Users/dj/Music/Harbour Lights EP/01 Midnight Harbour (Extended Mix).flac");
    return d;
}

void BM_DecodeTimeDatagram(benchmark::State& state)
{
    const Buffer datagram = time_datagram();
    // The decoder gets the record without its kind byte. The span only points into the datagram,
    // which must outlive it.
    const std::span<const std::uint8_t> body = std::span(datagram).subspan(1);
    for (auto _ : state) {
        auto packet = qm::feed::decode_brv_time_packet(body);
        benchmark::DoNotOptimize(packet);
    }
    // Counts the whole datagram, kind byte included.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * datagram.size()));
}
BENCHMARK(BM_DecodeTimeDatagram);

void BM_DecodeMetadataDatagram(benchmark::State& state)
{
    const Buffer datagram = metadata_datagram();
    const std::span<const std::uint8_t> body = std::span(datagram).subspan(1);
    for (auto _ : state) {
        auto packet = qm::feed::decode_brv_metadata_packet(body);
        benchmark::DoNotOptimize(packet);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * datagram.size()));
}
BENCHMARK(BM_DecodeMetadataDatagram);

} // namespace
