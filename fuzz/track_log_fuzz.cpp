// The played-track log as it is read back: one line into its event (an event read is written again
// and must read as the same event), the CSV export of a whole log between two instants, and the
// local date-times the export's dialog takes.
// Input: a byte picking the reader, then its bytes: the line; or the export's start and end
// (8 bytes each, little-endian milliseconds) and the log's text; or a date-time (six 2-byte fields,
// little-endian), whose first 9 bytes also give an instant.
#include "fuzz/fuzz_input.hpp"
#include "logging/environment.hpp"
#include "project/track_logger.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

using qm::fuzz::check;

namespace {

std::uint64_t read_u64(const std::uint8_t* at)
{
    std::uint64_t value = 0;
    std::memcpy(&value, at, sizeof value);
    return value;
}

const date::time_zone* zone_named(const char* name)
{
    const qm::MapEnvironment env{{"TZ", name}};
    return qm::project::local_time_zone(env);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qm::fuzz::drop_default_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    // UTC, and a zone with daylight-saving gaps and repeats.
    static const date::time_zone* const zones[] = {zone_named("UTC"), zone_named("Europe/Berlin")};
    const date::time_zone* zone = zones[data[0] >> 7];
    if (zone == nullptr) {
        return 0;
    }
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    switch (data[0] % 3) {
    case 0:
        if (auto event = qm::project::parse_track_event(text)) {
            if (auto line = qm::project::serialize_track_event(*event)) {
                const auto again = qm::project::parse_track_event(*line);
                check(again && *again == *event);
            }
        }
        break;
    case 1:
        if (bytes.size() >= 16) {
            (void)qm::project::track_history_csv(text.substr(16), read_u64(bytes.data()),
                                                 read_u64(bytes.data() + 8), *zone);
        }
        break;
    case 2:
        if (bytes.size() >= 12) {
            const auto field = [&](std::size_t i) {
                return static_cast<int>(static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
            };
            const qm::project::LocalDateTime when{field(0), field(1), field(2), field(3), field(4), field(5)};
            if (qm::project::is_valid_local_datetime(when)) {
                const std::uint64_t ms = qm::project::local_datetime_to_ms(when, *zone);
                (void)qm::project::format_log_time(ms, *zone);
                (void)qm::project::format_play_length(ms);
            }
            // Any instant, as a logged timestamp.
            (void)qm::project::format_log_time(read_u64(bytes.data()) >> (bytes[8] % 64), *zone);
        }
        break;
    }
    return 0;
}
