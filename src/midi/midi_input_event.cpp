// MIDI input events: debug text and the reader of a MIDI mapping entry.
#include "midi/midi_input_event.hpp"

#include "util/message_text.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

namespace qm::midi {

namespace jr = json_record;

namespace {

// Converts MIDI input events and mediator messages to debug text, and reads one mapping entry, an
// (event, action) pair, from JSON. `read_midi_mapping_entry` drives the reader, with `read_event`
// filling the first element and `read_action` the second. The shape tables tell the reader which
// names to expect, and their order matters: the indexes it hands back select the variant or field
// in the code below.
struct EventFields
{
    std::string_view name;
    std::string_view number_field;
    std::uint8_t channel;
    std::uint8_t number;
};

// Flattens the three event kinds into one form so the text is built in one place. The last branch
// takes whatever is neither `Note` nor `Cc`, so a new alternative without a `program` member fails
// to compile.
EventFields fields_of(const MidiInputEvents& event)
{
    return std::visit(
        [](const auto& e) -> EventFields {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, midi_input::Note>) {
                return {"Note", "note", e.channel, e.note};
            } else if constexpr (std::is_same_v<E, midi_input::Cc>) {
                return {"Cc", "controller", e.channel, e.controller};
            } else {
                return {"Program", "program", e.channel, e.program};
            }
        },
        event);
}

// In these three tables channel comes first and the number second, matching `values[0]` and
// `values[1]` in `read_event`.
constexpr std::array<jr::FieldShape, 2> kNoteFields{{{"channel"}, {"note"}}};
constexpr std::array<jr::FieldShape, 2> kCcFields{{{"channel"}, {"controller"}}};
constexpr std::array<jr::FieldShape, 2> kProgramFields{{{"channel"}, {"program"}}};
// Must keep the same order as `kEventVariants`: the variant's index picks the struct shape here.
constexpr std::array<jr::StructShape, 3> kEventShapes{{
    {"struct variant MidiInputEvents::Note", kNoteFields},
    {"struct variant MidiInputEvents::Cc", kCcFields},
    {"struct variant MidiInputEvents::Program", kProgramFields},
}};
constexpr std::array<jr::VariantShape, 3> kEventVariants{{
    {"Note", jr::VariantKind::kStruct},
    {"Cc", jr::VariantKind::kStruct},
    {"Program", jr::VariantKind::kStruct},
}};
// Index 0 is the numeric action and 1 the text one; `read_action` tests these numbers directly,
// and the two expectation arrays below are indexed the same way.
constexpr std::array<jr::VariantShape, 2> kActionVariants{{
    {"Numeric", jr::VariantKind::kTuple},
    {"String", jr::VariantKind::kTuple},
}};
constexpr std::array<std::string_view, 2> kActionExpected{"tuple variant EventType::Numeric",
                                                          "tuple variant EventType::String"};
constexpr std::array<std::string_view, 2> kActionLengthExpected{
    "tuple variant EventType::Numeric with 3 elements", "tuple variant EventType::String with 3 elements"};
constexpr std::string_view kEntryExpected = "a tuple of size 2";

// `event` is assigned only after the whole variant has been read, so an error leaves it as it was.
jr::ReadStatus read_event(jr::Reader& reader, MidiInputEvents& event)
{
    std::array<std::uint8_t, 2> values{};
    auto variant = reader.read_enum(jr::EnumShape{kEventVariants}, [&](std::size_t index) -> jr::ReadStatus {
        return reader.read_struct(kEventShapes.at(index), [&](std::size_t field) -> jr::ReadStatus {
            auto value = reader.read_u8();
            if (!value) {
                return std::move(value).error();
            }
            // Stored by the field's index, not by order of arrival, so channel and number cannot
            // change places.
            values.at(field) = *value;
            return {};
        });
    });
    if (!variant) {
        return std::move(variant).error();
    }
    // These cases follow the order of `kEventVariants`; the default is index 2, `Program`.
    switch (*variant) {
    case 0:
        event = midi_input::Note{values[0], values[1]};
        break;
    case 1:
        event = midi_input::Cc{values[0], values[1]};
        break;
    default:
        event = midi_input::Program{values[0], values[1]};
        break;
    }
    return {};
}

// Reads three elements: key, deck, then a value whose type depends on the variant. They are
// collected in locals and `action` is set only at the end, so a failure part way leaves it
// unchanged.
jr::ReadStatus read_action(jr::Reader& reader, MediatorMessage& action)
{
    std::int32_t key = 0;
    std::int32_t deck = 0;
    double value = 0.0;
    std::string text;
    auto variant = reader.read_enum(jr::EnumShape{kActionVariants}, [&](std::size_t index) -> jr::ReadStatus {
        return reader.read_tuple(kActionExpected.at(index), kActionLengthExpected.at(index), 3,
                                 [&](std::size_t element) -> jr::ReadStatus {
                                     // The first two elements are 32-bit integers for both
                                     // variants: element 0 goes to `key`, element 1 to `deck`.
                                     if (element < 2) {
                                         auto number = reader.read_i32();
                                         if (!number) {
                                             return std::move(number).error();
                                         }
                                         (element == 0 ? key : deck) = *number;
                                         return {};
                                     }
                                     // Only the third element gets this far; variant 1 is
                                     // `String`, and anything else continues to the numeric value.
                                     if (index == 1) {
                                         auto read = reader.read_string();
                                         if (!read) {
                                             return std::move(read).error();
                                         }
                                         text = std::move(*read);
                                         return {};
                                     }
                                     // A value that was not finite is written as null: read it back
                                     // as not-a-number rather than losing the whole mapping file.
                                     auto is_null = reader.read_null();
                                     // This tests whether the probe itself failed; whether a null
                                     // was found is the separate `*is_null` below, and false moves
                                     // on to reading a number.
                                     if (!is_null) {
                                         return std::move(is_null).error();
                                     }
                                     if (*is_null) {
                                         value = std::numeric_limits<double>::quiet_NaN();
                                         return {};
                                     }
                                     auto number = reader.read_f64();
                                     if (!number) {
                                         return std::move(number).error();
                                     }
                                     value = *number;
                                     return {};
                                 });
    });
    if (!variant) {
        return std::move(variant).error();
    }
    if (*variant == 0) {
        // `text` is unused for this variant, just as `value` is for the other.
        action = mediator_message::Numeric{key, deck, value};
    } else {
        action.emplace<mediator_message::String>(mediator_message::String{key, deck, std::move(text)});
    }
    return {};
}

} // namespace

// Doubled braces print as single ones: a note 60 on channel 0 gives `Note { channel: 0, note: 60
// }`. The pretty form puts each field on its own line, indented by four spaces and ending in a
// comma.
std::string midi_event_debug_text(const MidiInputEvents& event, bool pretty)
{
    const EventFields f = fields_of(event);
    if (pretty) {
        return fmt::format("{} {{\n    channel: {},\n    {}: {},\n}}", f.name, f.channel, f.number_field,
                           f.number);
    }
    return fmt::format("{} {{ channel: {}, {}: {} }}", f.name, f.channel, f.number_field, f.number);
}

std::string mediator_message_debug_text(const MediatorMessage& message)
{
    if (const auto* numeric = std::get_if<mediator_message::Numeric>(&message)) {
        return fmt::format("Numeric({}, {}, {})", numeric->key, numeric->deck,
                           float_text_with_point(numeric->value));
    }
    // Anything that is not `Numeric` is taken to be `String`; a further alternative in the message
    // type would make this `get` throw.
    const auto& text = std::get<mediator_message::String>(message);
    return fmt::format("String({}, {}, {})", text.key, text.deck,
                       debug_quoted(text.text, C1Controls::kEscaped));
}

// Returns a complete entry or an error, never a half-filled entry.
jr::ReadResult<MidiMappingEntry> read_midi_mapping_entry(jr::Reader& reader)
{
    MidiMappingEntry entry;
    auto status =
        reader.read_tuple(kEntryExpected, kEntryExpected, 2, [&](std::size_t element) -> jr::ReadStatus {
            // Element 0 is the event and element 1 the action, and the first error from either
            // ends the entry.
            return element == 0 ? read_event(reader, entry.event) : read_action(reader, entry.action);
        });
    if (!status) {
        jr::ReadError error = std::move(status).error();
        // An error that already has its place keeps it; otherwise the reader adds one before the
        // error leaves.
        return error.placed() ? std::move(error) : reader.place(std::move(error));
    }
    return entry;
}

} // namespace qm::midi
