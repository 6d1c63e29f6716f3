// The settings record: fresh values, the settings.json reader and writer, the MIDI migration.
#include "state/settings.hpp"

#include "state/atomic_file.hpp"
#include "state/json_writer.hpp"
#include "util/read_file.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <spdlog/spdlog.h>

#include <array>
#include <chrono>
#include <cmath>
#include <optional>
#include <type_traits>
#include <vector>

namespace qm {

namespace jr = json_record;

namespace {

using jr::Absent;
using jr::FieldShape;
using jr::ReadStatus;

// Indexed by the numeric value of FrameRate: read_frame_rate casts a position in this table to the
// enum and frame_rate_name goes the other way, so the order here must stay that of the
// enumerators.
constexpr std::array<std::string_view, 4> kFrameRateNames = {"FrameRate24", "FrameRate25", "FrameRate29",
                                                             "FrameRate30"};

// A text, a list of texts (the first is kept) or null; anything else fails as the untagged form does.
ReadStatus read_one_or_many(jr::Reader& reader, std::optional<std::string>& field)
{
    // A null is consumed here; otherwise the reader still stands at the value, which is then read
    // whole because its kind decides how it is taken.
    auto null = reader.read_null();
    if (!null) {
        return std::move(null).error();
    }
    if (*null) {
        field.reset();
        return {};
    }
    auto value = reader.read_any();
    if (!value) {
        return std::move(value).error();
    }
    if (value->kind == jr::Value::Kind::kString) {
        field = std::move(value->text);
        return {};
    }
    // The whole list is checked although one text is kept: ["a", "b"] gives "a", but ["a", 1]
    // falls through to the error below.
    if (value->kind == jr::Value::Kind::kArray) {
        bool all_texts = true;
        for (const jr::Value& item : value->items) {
            all_texts = all_texts && item.kind == jr::Value::Kind::kString;
        }
        if (all_texts) {
            // An empty list means the same as null: no name.
            if (value->items.empty()) {
                field.reset();
            } else {
                field = std::move(value->items.front().text);
            }
            return {};
        }
    }
    // Placed here, right after the offending value, rather than by the enclosing record's closing brace.
    return reader.place(jr::custom_error("data did not match any variant of untagged enum OneOrMany"));
}

ReadStatus read_frame_rate(jr::Reader& reader, FrameRate& fps)
{
    static constexpr std::array<jr::VariantShape, 4> kVariants = {{
        {kFrameRateNames[0], jr::VariantKind::kUnit},
        {kFrameRateNames[1], jr::VariantKind::kUnit},
        {kFrameRateNames[2], jr::VariantKind::kUnit},
        {kFrameRateNames[3], jr::VariantKind::kUnit},
    }};
    // The payload callback has nothing to do, since read_enum handles unit variants itself, both
    // as "FrameRate25" and as {"FrameRate25": null}.
    auto index = reader.read_enum({kVariants}, [](std::size_t) -> ReadStatus { return {}; });
    if (!index) {
        return std::move(index).error();
    }
    // The index is a position in kVariants, which follows kFrameRateNames: "FrameRate29" is index
    // 2.
    fps = static_cast<FrameRate>(*index);
    return {};
}

// How the warning about a non-finite number names the setting ("fuzzy_threshold", "hsv.h").
struct SettingName
{
    // The codec's kWarningPrefix, such as "hsv."; empty for records whose keys are reported bare.
    std::string_view prefix;
    std::string_view key;
};

// A finite number, or the key's fresh value: null would make the next read fail.
template <typename T> T finite_or(T value, T fresh, SettingName name)
{
    // Catches NaN and both infinities. The writer would turn them into null, which the float
    // readers refuse, so one such number would make the saved file unreadable.
    if (std::isfinite(value)) {
        return value;
    }
    spdlog::warn("Setting `{}{}` is not a finite number; saving its default instead", name.prefix, name.key);
    return fresh;
}

// ---- values, read and written by their type ------------------------------------------------------

template <typename T> constexpr bool kIsOptional = false;
template <typename T> constexpr bool kIsOptional<std::optional<T>> = true;
template <typename T> constexpr bool kIsList = false;
template <typename T> constexpr bool kIsList<std::vector<T>> = true;

// The reader of a scalar type, or nullptr for the others.
template <typename T> constexpr auto scalar_reader()
{
    // The result type differs per branch, so callers test the type of the returned pointer
    // (std::nullptr_t means no scalar reader) at compile time. A new scalar setting type needs a
    // branch here, or read_value will treat it as a nested record.
    if constexpr (std::is_same_v<T, bool>) {
        return &jr::Reader::read_bool;
    } else if constexpr (std::is_same_v<T, std::uint8_t>) {
        return &jr::Reader::read_u8;
    } else if constexpr (std::is_same_v<T, std::uint16_t>) {
        return &jr::Reader::read_u16;
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
        return &jr::Reader::read_u32;
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
        return &jr::Reader::read_u64;
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
        return &jr::Reader::read_i32;
    } else if constexpr (std::is_same_v<T, float>) {
        return &jr::Reader::read_f32;
    } else if constexpr (std::is_same_v<T, double>) {
        return &jr::Reader::read_f64;
    } else if constexpr (std::is_same_v<T, std::string>) {
        return &jr::Reader::read_string;
    } else {
        return nullptr;
    }
}

// The records (Settings and its nested structs) each have a table of fields: RecordCodec<Record> below.
template <typename Record> struct RecordCodec;
// Declared ahead because the calls are mutual: read_value and write_value descend into nested
// records, whose fields come back to read_value and write_value.
template <typename Record> ReadStatus read_record(jr::Reader& reader, Record& record);
template <typename Record> void write_record(jr::Writer& w, const Record& record, const Record& fresh);

// Picks the reader from the type of the member: scalars first, then FrameRate, optionals and
// lists; whatever is left is taken for a record with a RecordCodec.
template <typename T> ReadStatus read_value(jr::Reader& reader, T& value)
{
    if constexpr (!std::is_null_pointer_v<decltype(scalar_reader<T>())>) {
        return jr::store(value, (reader.*scalar_reader<T>())());
    } else if constexpr (std::is_same_v<T, FrameRate>) {
        return read_frame_rate(reader, value);
    } else if constexpr (kIsOptional<T>) {
        auto null = reader.read_null();
        if (!null) {
            return std::move(null).error();
        }
        if (*null) {
            value.reset();
            return {};
        }
        // Read into a separate object and moved over after success, so a failed read leaves the
        // optional as it was. The recursion lets an optional hold a scalar, a FrameRate or a
        // record such as Hsv.
        typename T::value_type inner{};
        if (auto s = read_value(reader, inner); !s) {
            return s;
        }
        value = std::move(inner);
        return {};
    } else if constexpr (kIsList<T>) {
        // The element type must be one that scalar_reader covers; lists of records or of optionals
        // are not handled here.
        return jr::read_list_of(reader, value, scalar_reader<typename T::value_type>());
    } else {
        // A nested record starts from its fresh values: members it leaves out keep them.
        value = T{};
        // The starting values are those of T{}, not the ones settings_for_missing_keys sets up,
        // which concern the top-level record.
        return read_record(reader, value);
    }
}

// `fresh` stands in for a number that is not finite.
template <typename T> void write_value(jr::Writer& w, const T& value, const T& fresh, SettingName name)
{
    // The order of the branches matters: bool is also an unsigned integral type and would
    // otherwise be written as 0 or 1.
    if constexpr (std::is_same_v<T, bool>) {
        w.boolean(value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        w.string(value);
    } else if constexpr (std::is_same_v<T, FrameRate>) {
        w.string(frame_rate_name(value));
    } else if constexpr (std::is_floating_point_v<T>) {
        w.number(finite_or(value, fresh, name));
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
        w.unsigned_integer(value);
    } else if constexpr (std::is_integral_v<T>) {
        w.signed_integer(value);
    } else if constexpr (kIsOptional<T>) {
        if (value) {
            // If the fresh record has no value in this optional, a zero-initialized one stands in
            // for a non-finite number.
            write_value(w, *value, fresh ? *fresh : typename T::value_type{}, name);
        } else {
            w.null();
        }
    } else if constexpr (kIsList<T>) {
        w.begin_array();
        for (const auto& item : value) {
            // Elements have no default of their own, so `{}` makes a non-finite element fall back
            // to zero; the warning names the list's key.
            write_value(w, item, {}, name);
        }
        w.end_array();
    } else {
        // `name` is not passed on: write_record builds the names of the nested fields from that
        // record's own kWarningPrefix.
        write_record(w, value, fresh);
    }
}

// ---- records: one table of fields serves reading and writing -------------------------------------

template <typename Record> struct Field
{
    // One row of a record's table: the key and its Absent rule, and two plain function pointers.
    // Being plain pointers, they let tables of differently typed members be constexpr arrays of
    // one element type.
    FieldShape shape;
    ReadStatus (*read)(jr::Reader& reader, Record& record);
    void (*write)(jr::Writer& w, const Record& record, const Record& fresh, SettingName name);
};

// Recovers the record type from a pointer to member, so that a table row names the member alone:
// &Hsv::h gives Hsv.
template <typename Member> struct MemberOf;
template <typename Record, typename Value> struct MemberOf<Value Record::*>
{
    using RecordType = Record;
};

// The field held in `Member`, read and written by its type, or read by `Read` where the file takes
// more forms than the type's own.
template <auto Member, auto Read = nullptr>
constexpr Field<typename MemberOf<decltype(Member)>::RecordType> field(std::string_view name, Absent absent)
{
    using Record = typename MemberOf<decltype(Member)>::RecordType;
    // The lambdas capture nothing, as Member and Read are template arguments; that is what lets
    // them convert to the function pointers in Field.
    return {{name, absent},
            [](jr::Reader& reader, Record& record) -> ReadStatus {
                if constexpr (std::is_null_pointer_v<decltype(Read)>) {
                    return read_value(reader, record.*Member);
                } else {
                    // A custom Read receives the member itself and must fill it or return an
                    // error, as read_value does.
                    return Read(reader, record.*Member);
                }
            },
            [](jr::Writer& w, const Record& record, const Record& fresh, SettingName setting) {
                // Writing goes by the member's type even where Read is given: midi_input_devices
                // read from ["a", "b"] is saved as the single text "a".
                write_value(w, record.*Member, fresh.*Member, setting);
            }};
}

// Extracts the part of the table that the Reader understands. Positions are kept, so index i means
// the same field in both arrays.
template <typename Record, std::size_t N>
constexpr std::array<FieldShape, N> shapes_of(const std::array<Field<Record>, N>& fields)
{
    std::array<FieldShape, N> shapes{};
    for (std::size_t i = 0; i < N; ++i) {
        shapes[i] = fields[i].shape;
    }
    return shapes;
}

template <> struct RecordCodec<Hsv>
{
    static constexpr std::string_view kExpected = "struct Hsv";
    // Makes the warning say `hsv.h` rather than a bare `h`.
    static constexpr std::string_view kWarningPrefix = "hsv.";
    // With no optional keys, an "hsv" object must hold h, s and v; one without v fails with
    // "missing field `v`".
    static constexpr std::array kFields = {
        field<&Hsv::h>("h", Absent::kRequired),
        field<&Hsv::s>("s", Absent::kRequired),
        field<&Hsv::v>("v", Absent::kRequired),
    };
};

template <> struct RecordCodec<MidiSettings>
{
    static constexpr std::string_view kExpected = "struct MidiSettings";
    static constexpr std::string_view kWarningPrefix = "";
    // Both keys may be missing from an object. They differ in the array form: a short array may
    // end before a kDefault field, but not before a kOptional one.
    static constexpr std::array kFields = {
        field<&MidiSettings::midi_output_device>("midi_output_device", Absent::kOptional),
        field<&MidiSettings::midi_input_devices, &read_one_or_many>("midi_input_devices", Absent::kDefault),
    };
};

template <> struct RecordCodec<AudioSettings>
{
    static constexpr std::string_view kExpected = "struct AudioSettings";
    static constexpr std::string_view kWarningPrefix = "";
    // A kDefault key that is missing keeps the initial value of AudioSettings, because read_value
    // resets the member to T{} before reading. A missing kRequired key fails the whole settings
    // file.
    static constexpr std::array kFields = {
        field<&AudioSettings::device_name>("device_name", Absent::kOptional),
        field<&AudioSettings::buffer_size>("buffer_size", Absent::kRequired),
        field<&AudioSettings::sample_rate>("sample_rate", Absent::kRequired),
        field<&AudioSettings::timecode_gain>("timecode_gain", Absent::kRequired),
        field<&AudioSettings::metronome_gain>("metronome_gain", Absent::kRequired),
        field<&AudioSettings::routing>("routing", Absent::kRequired),
        field<&AudioSettings::ltc_channel_mask>("ltc_channel_mask", Absent::kDefault),
        field<&AudioSettings::ltc_b_channel_mask>("ltc_b_channel_mask", Absent::kDefault),
        field<&AudioSettings::metro_channel_mask>("metro_channel_mask", Absent::kDefault),
        field<&AudioSettings::metronome_offset_ms>("metronome_offset_ms", Absent::kDefault),
    };
};

// In key order: the order of the file and of the array form.
template <> struct RecordCodec<Settings>
{
    // This text appears in type and length errors, so changing it changes messages that are part
    // of the file's contract.
    static constexpr std::string_view kExpected = "struct Settings";
    static constexpr std::string_view kWarningPrefix = "";
    // A new key should be kDefault or kOptional: as kRequired it would make existing files fail to
    // read, and save_settings would then move them to the backups. Inserting a row shifts the
    // later positions of the array form. If a missing key must read differently from the value in
    // Settings{}, settings_for_missing_keys needs a line too.
    static constexpr std::array kFields = {
        field<&Settings::ltc_enabled>("ltc_enabled", Absent::kRequired),
        field<&Settings::fps>("fps", Absent::kRequired),
        field<&Settings::ip>("ip", Absent::kRequired),
        field<&Settings::port>("port", Absent::kRequired),
        field<&Settings::multicast>("multicast", Absent::kDefault),
        field<&Settings::multicast_mode>("multicast_mode", Absent::kDefault),
        field<&Settings::artnet_enabled>("artnet_enabled", Absent::kRequired),
        field<&Settings::artnet_bind_address>("artnet_bind_address", Absent::kRequired),
        field<&Settings::artnet_control_enabled>("artnet_control_enabled", Absent::kDefault),
        field<&Settings::artnet_listen_address>("artnet_listen_address", Absent::kDefault),
        field<&Settings::artnet_control_subnet>("artnet_control_subnet", Absent::kDefault),
        field<&Settings::artnet_control_universe>("artnet_control_universe", Absent::kDefault),
        field<&Settings::artnet_control_channel>("artnet_control_channel", Absent::kDefault),
        field<&Settings::sacn_control_enabled>("sacn_control_enabled", Absent::kDefault),
        field<&Settings::sacn_listen_address>("sacn_listen_address", Absent::kDefault),
        field<&Settings::sacn_universe>("sacn_universe", Absent::kDefault),
        field<&Settings::sacn_channel>("sacn_channel", Absent::kDefault),
        field<&Settings::tcnet_enabled>("tcnet_enabled", Absent::kDefault),
        field<&Settings::tcnet_bind_address>("tcnet_bind_address", Absent::kDefault),
        field<&Settings::osc_enabled>("osc_enabled", Absent::kRequired),
        field<&Settings::osc_sender_ip>("osc_sender_ip", Absent::kRequired),
        field<&Settings::osc_sender_port>("osc_sender_port", Absent::kRequired),
        field<&Settings::osc_receiver_ip>("osc_receiver_ip", Absent::kRequired),
        field<&Settings::osc_receiver_port>("osc_receiver_port", Absent::kRequired),
        field<&Settings::midi_enabled>("midi_enabled", Absent::kRequired),
        field<&Settings::midi_enable_migrated>("midi_enable_migrated", Absent::kDefault),
        field<&Settings::midi_settings>("midi_settings", Absent::kDefault),
        field<&Settings::midi_clock_enabled>("midi_clock_enabled", Absent::kDefault),
        field<&Settings::midi_timecode_enabled>("midi_timecode_enabled", Absent::kDefault),
        field<&Settings::ableton_link_enabled>("ableton_link_enabled", Absent::kRequired),
        field<&Settings::scripting_enabled>("scripting_enabled", Absent::kRequired),
        field<&Settings::audio_settings>("audio_settings", Absent::kRequired),
        field<&Settings::encryption_key>("encryption_key", Absent::kOptional),
        field<&Settings::ndi_frame_rate>("ndi_frame_rate", Absent::kOptional),
        field<&Settings::ndi_enabled>("ndi_enabled", Absent::kRequired),
        field<&Settings::ndi_full_ui>("ndi_full_ui", Absent::kDefault),
        field<&Settings::ndi_window_seconds>("ndi_window_seconds", Absent::kDefault),
        field<&Settings::webserver_enabled>("webserver_enabled", Absent::kDefault),
        field<&Settings::webserver_port>("webserver_port", Absent::kDefault),
        field<&Settings::webviewer_mode>("webviewer_mode", Absent::kDefault),
        field<&Settings::sklane_enabled>("sklane_enabled", Absent::kDefault),
        field<&Settings::sklane_mode>("sklane_mode", Absent::kDefault),
        field<&Settings::sklane_role>("sklane_role", Absent::kDefault),
        field<&Settings::mcp_mode>("mcp_mode", Absent::kDefault),
        field<&Settings::waveform_shader>("waveform_shader", Absent::kOptional),
        field<&Settings::hsv>("hsv", Absent::kOptional),
        field<&Settings::glow>("glow", Absent::kRequired),
        field<&Settings::waveform_cues>("waveform_cues", Absent::kDefault),
        field<&Settings::float_on_top>("float_on_top", Absent::kDefault),
        field<&Settings::stacked_layout>("stacked_layout", Absent::kDefault),
        field<&Settings::deck_count>("deck_count", Absent::kDefault),
        field<&Settings::audio_output_enabled>("audio_output_enabled", Absent::kDefault),
        field<&Settings::metronome_enabled>("metronome_enabled", Absent::kDefault),
        field<&Settings::ma3_enabled>("ma3_enabled", Absent::kDefault),
        field<&Settings::ma3_cmd_string>("ma3_cmd_string", Absent::kDefault),
        field<&Settings::ma3_sender_address>("ma3_sender_address", Absent::kDefault),
        field<&Settings::ma3_sender_port>("ma3_sender_port", Absent::kDefault),
        field<&Settings::ma3_base_address>("ma3_base_address", Absent::kDefault),
        field<&Settings::track_logging_enabled>("track_logging_enabled", Absent::kDefault),
        field<&Settings::always_request_waveforms>("always_request_waveforms", Absent::kDefault),
        field<&Settings::two_decks_mode>("two_decks_mode", Absent::kDefault),
        field<&Settings::fuzzy_matching>("fuzzy_matching", Absent::kDefault),
        field<&Settings::fuzzy_threshold>("fuzzy_threshold", Absent::kDefault),
        field<&Settings::global_timecode_offset>("global_timecode_offset", Absent::kDefault),
        field<&Settings::fader_control_mode>("fader_control_mode", Absent::kDefault),
    };
};
// Stops the build when a row is added or removed without updating kSettingsKeyCount. It compares
// counts, so a member of Settings that has no row goes unnoticed.
static_assert(RecordCodec<Settings>::kFields.size() == kSettingsKeyCount);

template <typename Record> ReadStatus read_record(jr::Reader& reader, Record& record)
{
    using Codec = RecordCodec<Record>;
    // StructShape holds a span, not a copy, so the array needs static storage; constexpr also
    // builds it once at compile time.
    static constexpr auto kShapes = shapes_of(Codec::kFields);
    // read_struct finds the field by name or position and applies the Absent rules; the callback
    // runs with the reader at the value of field i. Fields that are not met keep what `record`
    // held on entry, so the caller must prepare it.
    return reader.read_struct({Codec::kExpected, kShapes},
                              [&](std::size_t i) { return Codec::kFields[i].read(reader, record); });
}

template <typename Record> void write_record(jr::Writer& w, const Record& record, const Record& fresh)
{
    using Codec = RecordCodec<Record>;
    w.begin_object();
    // Every row is written, in table order, with empty optionals as null. A saved file thus
    // contains each required key, whatever the record holds.
    for (const Field<Record>& f : Codec::kFields) {
        w.key(f.shape.name);
        f.write(w, record, fresh, {Codec::kWarningPrefix, f.shape.name});
    }
    w.end_object();
}

// The values a read record holds for keys the file leaves out.
Settings settings_for_missing_keys()
{
    // Starts from the fresh values and overrides those that must differ when a key is absent.
    // Members not listed below keep their fresh value if their key may be missing; for a kRequired
    // key the value is irrelevant, since its absence fails the read.
    Settings s;
    // Left empty so that feed_mode falls back to the `multicast` flag for a file without this key.
    s.multicast_mode.reset();
    s.artnet_listen_address.clear();
    s.sacn_listen_address.clear();
    s.sacn_universe = 0;
    s.tcnet_bind_address.clear();
    // A file without this key counts as not migrated, which lets migrate_midi_settings do its work
    // on it.
    s.midi_enable_migrated = false;
    s.encryption_key.reset();
    s.ndi_frame_rate.reset();
    // Zero here, not the port of Settings{}: code that uses a record read from a file must expect
    // 0 for a missing key. The same goes for sacn_universe and ma3_sender_port.
    s.webserver_port = 0;
    s.waveform_shader.reset();
    s.hsv.reset();
    s.ma3_sender_address.clear();
    s.ma3_sender_port = 0;
    return s;
}

} // namespace

std::string_view frame_rate_name(FrameRate rate)
{
    // The mask keeps the index inside the four names even for a value outside the enum: 5 & 3 = 1
    // gives "FrameRate25".
    return kFrameRateNames[static_cast<std::size_t>(rate) & 3];
}

double frame_rate_fps(FrameRate rate)
{
    // Values outside the enum leave the switch and get 30.0.
    switch (rate) {
    case FrameRate::kFrameRate24:
        return 24.0;
    case FrameRate::kFrameRate25:
        return 25.0;
    case FrameRate::kFrameRate29:
        return 29.97;
    case FrameRate::kFrameRate30:
        return 30.0;
    }
    return 30.0;
}

Settings default_settings()
{
    // The values of a new record. They differ from what deserialize_settings gives for missing
    // keys, so the two are not interchangeable.
    return Settings{};
}

jr::ReadResult<Settings> deserialize_settings(std::string_view text)
{
    jr::Reader reader(text);
    // Prepared before reading, because read_record leaves the members of missing keys untouched.
    Settings record = settings_for_missing_keys();
    if (auto status = read_record(reader, record); !status) {
        return std::move(status).error();
    }
    // A complete record followed by more text, such as a second object, is an error and not a
    // partial success.
    if (auto end = reader.finish(); !end) {
        return std::move(end).error();
    }
    return record;
}

std::string serialize_settings(const Settings& record)
{
    jr::Writer w;
    // The fresh record supplies replacements for non-finite numbers: a NaN fuzzy_threshold is
    // saved as the value it has in Settings{}. `record` itself is not changed.
    write_record(w, record, Settings{});
    return w.take();
}

// First moves an unreadable file out of the way, then writes the new text. Returns an error, with
// nothing written, if that move fails.
Result<void> save_settings(const Settings& record, const std::filesystem::path& path)
{
    // A file that is there but does not read back is kept aside rather than overwritten.
    struct stat st = {};
    // With no file at the path, or something other than a regular file, there is nothing to back
    // up and the save goes ahead.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        const FileBytes existing = read_file_bytes(path);
        // The test runs from cheap to costly: not opened, failed while reading, or read but not
        // accepted by deserialize_settings. A file missing one required key therefore counts as
        // unreadable too.
        if (!existing.opened || existing.error_number != 0 ||
            !deserialize_settings(existing.bytes).has_value()) {
            // A bare file name such as "settings.json" has no parent path, so its backups go to
            // "./backups".
            const std::filesystem::path folder =
                path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
            auto moved = move_to_backups(path, folder / "backups", std::chrono::system_clock::now());
            // Giving up here keeps the old file in place; going on would overwrite the one copy of
            // it.
            if (!moved) {
                return make_error(
                    fmt::format("cannot back up the unreadable {}: {}", path.string(), moved.error()));
            }
        }
    }
    // The text includes encryption_key, so the file mode passed here matters.
    return save_file_atomically(path, serialize_settings(record), kModePrivate);
}

// Turns MIDI on for a record that names a device, once: the flag makes later calls return at once.
// It changes `record` in memory and also saves it.
void migrate_midi_settings(Settings& record, const std::filesystem::path& path)
{
    if (record.midi_enable_migrated) {
        return;
    }
    // An empty text counts as no device, just like null.
    const auto named = [](const std::optional<std::string>& name) { return name && !name->empty(); };
    // This can switch midi_enabled on but not off; a record without device names keeps the setting
    // it had.
    if (named(record.midi_settings.midi_output_device) || named(record.midi_settings.midi_input_devices)) {
        record.midi_enabled = true;
    }
    // Set before saving, so the file carries the flag, and set even when no device was named, so
    // the check is not repeated.
    record.midi_enable_migrated = true;
    // The migrated record is what start-up goes on with; a failed save only means it runs again next time.
    (void)save_settings(record, path);
}

Settings settings_clone(const Settings& record)
{
    return record;
}

// An explicit multicast_mode wins over the `multicast` flag, even when the two disagree; without
// one, true gives 1 and false gives 2.
std::uint8_t feed_mode(const Settings& record)
{
    if (record.multicast_mode) {
        return *record.multicast_mode;
    }
    return record.multicast ? 1 : 2;
}

} // namespace qm
