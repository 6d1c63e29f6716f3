// The JSON records the program reads back: settings.json, state.json and midi_mapping.json. What reads
// is written again and must read again, or the next start would find its own file unreadable.
// Input: one byte picking the record, then the file's text.
#include "midi/midi_mapping_file.hpp"
#include "state/app_state.hpp"
#include "state/settings.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

template <class Parse, class Serialize>
void round_trip(std::string_view text, Parse parse, Serialize serialize)
{
    auto record = parse(text);
    if (!record) {
        return;
    }
    const std::string written = serialize(*record);
    if (!parse(written)) {
        __builtin_trap(); // the file just written does not read
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 3) {
    case 0:
        round_trip(text, qm::deserialize_settings, qm::serialize_settings);
        break;
    case 1:
        round_trip(text, qm::parse_app_state, qm::serialize_app_state);
        break;
    case 2:
        round_trip(text, qm::midi::parse_midi_mapping, qm::midi::serialize_midi_mapping);
        break;
    }
    return 0;
}
