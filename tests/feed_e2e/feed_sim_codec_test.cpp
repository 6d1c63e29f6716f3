// The feed simulator's example datagrams (feed-sim --dump) through the program's codecs: every record
// in every encoding decodes to the manifest's values, and the chunked transfers reassemble, decode
// and store as the cache files the waveform views read.
#include "feed/codec/brv_decode.hpp"
#include "feed/intake/cache_file.hpp"
#include "feed/intake/transfer.hpp"
#include "util/text.hpp"

#include "feed_e2e/feed_sim_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;
using namespace qm::feed;

namespace {

// Runs the simulator's dump once and checks the program's decoders, chunk reassembly and cache
// storage against the manifest written beside the datagrams. dump() keeps the shared result, and
// the fixture's SetUp turns its skip or error text into a skipped or failed test before a test
// body reads the manifest. A record name leads through find_case to a Check, which decodes the
// bytes and compares them with a value built from the manifest's JSON. The transfer test runs the
// same checks on the payloads it reassembles. The encodings named here are the ones a record must
// be seen in and the ones the transfer test loops over.
const std::set<std::string> kEncodings = {"name", "position", "array"};

// The simulator's examples, written once for the whole test program.
struct Dump
{
    std::string skip;  // why the simulator cannot run here
    std::string error; // why writing or reading the examples failed
    // Owned here because vectors is a path inside this directory and is read for as long as the
    // Dump is in use.
    std::unique_ptr<qm::test::TempDir> dir;
    fs::path vectors; // what feed-sim --dump wrote
    // Stays a null JSON value when skip or error is set, so it may be indexed only once both are
    // known to be empty.
    json manifest;

    std::optional<Bytes> file(const std::string& name) const { return qm::test::read_bytes(vectors / name); }

    // Linear search by file name; null when nothing matches. The pointer leads into manifest,
    // which must therefore stay unchanged while a caller holds it.
    const json* entry(const std::string& name) const
    {
        for (const auto& e : manifest["files"]) {
            if (e["file"] == name) {
                return &e;
            }
        }
        return nullptr;
    }
};

const Dump& dump()
{
    // The lambda initialises a function-local static, so it runs on the first call and later calls
    // get the same object. A skip or an error is kept too: the simulator is not tried again for
    // the next test.
    static const Dump result = [] {
        Dump d;
        d.dir = std::make_unique<qm::test::TempDir>("qm-feed-sim-dump");
        // Probed before the simulator is started, so that a missing module gives a skip and not
        // the error below.
        if (!qm::test::python_has_msgpack(d.dir->path())) {
            d.skip = qm::test::kPython + " cannot import msgpack (python3-msgpack)";
            return d;
        }
        const fs::path out = d.vectors = d.dir->path() / "vectors";
        const fs::path log = d.dir->path() / "feed-sim.log";
        const auto run =
            qm::test::run_to_end({qm::test::kPython, qm::test::kFeedSim, "--dump", out.string()}, log, 30s);
        if (!run || run->exit_code != 0) {
            d.error = "feed-sim --dump failed: " + qm::test::read_text(log);
            return d;
        }
        // A JSON exception leaving the initialiser would leave the static unset, and the next call
        // would run the simulator again. Caught here, it becomes an error that all tests in the
        // fixture report.
        try {
            d.manifest = json::parse(qm::test::read_text(out / "manifest.json"));
        } catch (const json::exception& e) {
            d.error = std::string("manifest.json does not parse: ") + e.what();
        }
        return d;
    }();
    return result;
}

// Turns the key's text into the fixed-size array the packets carry, one character per element.
TrackKey key_of(const json& text)
{
    const auto s = text.get<std::string>();
    TrackKey key{};
    // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
    // value. After a wrong length the copy below still stays in bounds: a short text leaves the
    // rest zero, a long one is cut.
    EXPECT_EQ(s.size(), key.size()) << s;
    std::copy_n(s.begin(), std::min(s.size(), key.size()), key.begin());
    return key;
}

Bytes bytes_of(const json& hex_field)
{
    const auto hex = hex_field.at("hex").get<std::string>();
    Bytes out;
    // Two digits make one byte: "0aff" gives 0x0a, 0xff. Testing i + 1 keeps substr on whole
    // pairs, and an empty text gives no bytes.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// The records the manifest describes, built from its JSON values. f32 fields hold the value
// already rounded to single precision, so every comparison is exact.
BrvControlPacket control_from(const json& f)
{
    // The braces fill the packet by position, not by name, so this order has to follow the
    // packet's own. The same holds for the builders below.
    return {f["UpfaderA"], f["UpfaderB"],   f["UpfaderC"],     f["UpfaderD"], f["UpfaderE"],
            f["UpfaderF"], f["Crossfader"], f["SeratoActive"], f["AppState"]};
}

BrvTimePacket time_from(const json& f)
{
    return {f["Position"], f["Position2"], f["Pitch"], f["NormalizedPosition"],
            f["BPM"],      f["Length"],    f["EQLow"], f["EQMid"],
            f["EQHigh"],   f["Deck"],      f["Beat"]};
}

BrvMetadataPacket metadata_from(const json& f)
{
    return {f["Deck"], f["Title"], f["Artist"], f["Album"], f["FilePath"]};
}

BrvDeckEventPacket deck_event_from(const json& f)
{
    return {f["Event"], f["Deck"], f["Values"].get<std::vector<double>>()};
}

BrvDataPacket data_from(const json& f)
{
    return {f["Type"], key_of(f["Hash"]), f["Total"], f["Order"], f["TotalPackets"], bytes_of(f["Data"])};
}

WaveformData waveform_from(const json& f)
{
    return {key_of(f["Hash"]), bytes_of(f["Data"]), f["Replace"]};
}

BeatgridPayload beatgrid_from(const json& f)
{
    // Total comes from the manifest and is not counted from the markers, so both are compared with
    // what was decoded. The markers keep their JSON order.
    BeatgridPayload p{key_of(f["Hash"]), f["Total"], {}};
    for (const auto& m : f["Markers"]) {
        p.markers.push_back({m["Bpm"], m["Position"], m["Terminal"], m["BeatsToNext"]});
    }
    return p;
}

BrvCuesPayload cues_from(const json& f)
{
    BrvCuesPayload p{key_of(f["Hash"]), {}};
    for (const auto& c : f["Cues"]) {
        p.cues.push_back({c["Time"], c["Name"], c["Hotcue"]});
    }
    return p;
}

template <typename T> void expect_decodes_to(const qm::Result<T>& decoded, const T& expected)
{
    // A fatal failure returns from this helper only; the calling test goes on with its next file.
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_TRUE(*decoded == expected);
}

using Check = std::function<void(std::span<const std::uint8_t> body, const json& fields)>;

struct RecordCase
{
    // Must equal the manifest's "record" text, as find_case compares the two exactly.
    std::string record;
    Check check;
};

// One entry per record the simulator writes; a record missing here fails the test.
const std::vector<RecordCase>& record_cases()
{
    // Built once and never changed, which keeps the pointers find_case returns valid.
    static const std::vector<RecordCase> cases = {
        {"BrvControlPacket",
         [](auto b, const json& f) { expect_decodes_to(decode_brv_control_packet(b), control_from(f)); }},
        {"BrvTimePacket",
         [](auto b, const json& f) { expect_decodes_to(decode_brv_time_packet(b), time_from(f)); }},
        {"BrvMetadataPacket",
         [](auto b, const json& f) { expect_decodes_to(decode_brv_metadata_packet(b), metadata_from(f)); }},
        {"BrvDeckEventPacket",
         [](auto b, const json& f) {
             expect_decodes_to(decode_brv_deck_event_packet(b), deck_event_from(f));
         }},
        {"BrvDataPacket",
         [](auto b, const json& f) { expect_decodes_to(decode_brv_data_packet(b), data_from(f)); }},
        {"WaveformData",
         [](auto b, const json& f) { expect_decodes_to(decode_waveform_data(b), waveform_from(f)); }},
        {"BeatgridPayload",
         [](auto b, const json& f) { expect_decodes_to(decode_beatgrid_payload(b), beatgrid_from(f)); }},
        {"BrvCuesPayload",
         [](auto b, const json& f) { expect_decodes_to(decode_brv_cues_payload(b), cues_from(f)); }},
    };
    return cases;
}

const RecordCase* find_case(const std::string& record)
{
    const auto& cases = record_cases();
    const auto it =
        std::find_if(cases.begin(), cases.end(), [&](const RecordCase& c) { return c.record == record; });
    return it == cases.end() ? nullptr : &*it;
}

std::string transfer_trace(const std::string& type_name, const std::string& encoding)
{
    std::string text = type_name;
    text += " in ";
    text += encoding;
    return text;
}

// Reads four bytes, lowest first: 10 02 00 00 (hex) is 0x10 + (0x02 << 8) = 528. The bits are
// gathered unsigned so that the top byte can be shifted into the sign bit; at() throws when the
// buffer ends too early.
std::int32_t le_i32(const Bytes& b, std::size_t at)
{
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        v |= static_cast<std::uint32_t>(b.at(at + i)) << (8 * i);
    }
    return static_cast<std::int32_t>(v);
}

class FeedSimDump : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The first test to get here pays for the simulator's run. GoogleTest does not run the
        // test body after a skip or a fatal failure in SetUp.
        if (!dump().skip.empty()) {
            GTEST_SKIP() << dump().skip;
        }
        ASSERT_TRUE(dump().error.empty()) << dump().error;
    }
    const Dump& d() const { return dump(); }
};

TEST_F(FeedSimDump, EveryRecordDecodesInEveryEncoding)
{
    std::map<std::string, std::set<std::string>> encodings_seen;
    for (const auto& entry : d().manifest["files"]) {
        if (entry["record"].is_null()) {
            continue; // the raw request and the .rwf file have tests of their own
        }
        const std::string file = entry["file"];
        const std::string record = entry["record"];
        SCOPED_TRACE(file);
        const RecordCase* c = find_case(record);
        ASSERT_NE(c, nullptr) << "no decoder is checked for " << record;
        const auto bytes = d().file(file);
        ASSERT_TRUE(bytes);
        ASSERT_EQ(bytes->size(), entry["size"].get<std::size_t>());
        std::span<const std::uint8_t> body(*bytes);
        // A null kind marks a file that holds a bare record with no leading byte, so its body is
        // the whole file.
        if (!entry["kind"].is_null()) {
            // A datagram: the kind byte, then the record.
            ASSERT_FALSE(body.empty());
            EXPECT_EQ(body[0], entry["kind"].get<int>());
            body = body.subspan(1);
        }
        c->check(body, entry["fields"]);
        // Noted even when the check has failed, so the loop below reports missing encodings and
        // not wrong values.
        encodings_seen[record].insert(entry["encoding"].get<std::string>());
    }
    for (const auto& c : record_cases()) {
        // Whole sets are compared, so an encoding too many fails like one too few. For a record
        // that never appeared, operator[] gives an empty set, which fails as well.
        EXPECT_EQ(encodings_seen[c.record], kEncodings) << c.record;
    }
}

TEST_F(FeedSimDump, WaveformRequestCarriesItsDeck)
{
    const json* entry = d().entry("waveform_request.bin");
    ASSERT_NE(entry, nullptr);
    const auto bytes = d().file("waveform_request.bin");
    ASSERT_TRUE(bytes);
    ASSERT_FALSE(bytes->empty());
    EXPECT_EQ((*bytes)[0], static_cast<std::uint8_t>(BrvKind::waveform_request));
    // Takes the whole datagram, kind byte included, unlike the record decoders, which get the
    // bytes after it.
    EXPECT_EQ(waveform_request_deck(*bytes), (*entry)["fields"]["deck"].get<int>());
}

// The chunks of each transfer, fed in reverse order to the listener's reassembly, give back the
// payload the simulator encoded; it decodes, and stores as the cache file of the track's key.
TEST_F(FeedSimDump, ChunkedTransfersReassembleDecodeAndStore)
{
    struct TransferCase
    {
        TransferType type;
        // Joined with the encoding to name the expected payload's file, as in
        // "cues_payload.name.bin".
        std::string payload_stem;
        std::string cache_extension;
    };
    const TransferCase transfers[] = {
        {TransferType::waveform, "waveform_data", ".rwf"},
        {TransferType::cues, "cues_payload", ".cues"},
        {TransferType::beatgrid, "beatgrid_payload", ".bg"},
    };
    const std::string key = d().manifest["track"]["key"];
    const auto rwf = d().file("track.rwf");
    ASSERT_TRUE(rwf);

    for (const auto& encoding : kEncodings) {
        for (const auto& t : transfers) {
            const std::string type_name(transfer_type_name(t.type));
            SCOPED_TRACE(transfer_trace(type_name, encoding));
            std::vector<BrvDataPacket> chunks;
            for (const auto& entry : d().manifest["files"]) {
                // The record is tested first, so "Type" is looked up only in the fields of data
                // packets.
                if (entry["record"] == "BrvDataPacket" && entry["encoding"] == encoding &&
                    entry["fields"]["Type"] == type_name) {
                    const auto bytes = d().file(entry["file"]);
                    ASSERT_TRUE(bytes && !bytes->empty());
                    auto packet = decode_brv_data_packet(std::span<const std::uint8_t>(*bytes).subspan(1));
                    ASSERT_TRUE(packet) << packet.error();
                    chunks.push_back(std::move(*packet));
                }
            }
            ASSERT_FALSE(chunks.empty());
            // With a single chunk, the reverse order would show nothing about reassembly.
            if (t.type == TransferType::waveform) {
                EXPECT_GT(chunks.size(), 1u) << "the example waveform should span several chunks";
            }
            std::sort(chunks.begin(), chunks.end(),
                      [](const BrvDataPacket& a, const BrvDataPacket& b) { return a.order > b.order; });

            TransferTable table(t.type);
            std::optional<Bytes> payload;
            // One time for all chunks, so the table sees no time pass between them.
            const auto now = TransferClock::now();
            for (std::size_t i = 0; i < chunks.size(); ++i) {
                payload = table.add(chunks[i], now);
                // The payload may appear with the last chunk and not before: of three chunks, i =
                // 0 and i = 1 must give nothing, and i = 2 the payload.
                EXPECT_EQ(payload.has_value(), i + 1 == chunks.size()) << "after chunk " << i;
            }
            ASSERT_TRUE(payload);
            const auto expected_payload = d().file(t.payload_stem + "." + encoding + ".bin");
            ASSERT_TRUE(expected_payload);
            EXPECT_TRUE(*payload == *expected_payload)
                << "reassembled " << payload->size() << " bytes, encoded " << expected_payload->size();
            const json* payload_entry = d().entry(t.payload_stem + "." + encoding + ".bin");
            ASSERT_NE(payload_entry, nullptr);
            // The payload carries no kind byte, so all of it goes to the check.
            find_case((*payload_entry)["record"])->check(*payload, (*payload_entry)["fields"]);

            const qm::test::TempDir config("qm-feed-sim-store");
            fs::create_directories(config.path() / "cache");
            const auto stored =
                store_completed_transfer(t.type, *payload, chunks.front().hash, "127.0.0.3", config.path());
            ASSERT_TRUE(stored);
            EXPECT_EQ(stored->track_key, key);
            const auto file = qm::test::read_bytes(config.path() / "cache" / (key + t.cache_extension));
            ASSERT_TRUE(file);
            // The waveform file holds the waveform's Data bytes; cues and beat grids the payload itself.
            EXPECT_TRUE(*file == (t.type == TransferType::waveform ? *rwf : *payload));
        }
    }
}

// The waveform bytes follow the cache layout the waveform views read: six header words, the
// peaks (low then high per channel per frame), then a "CLRS" block with a colour per frame.
TEST_F(FeedSimDump, WaveformFollowsTheCacheLayoutAndTheKeyIsTheTitlesMd5)
{
    const json& track = d().manifest["track"];
    EXPECT_EQ(track["key"].get<std::string>(), qm::compute_md5_hex(track["title"].get<std::string>()));

    const auto rwf = d().file("track.rwf");
    ASSERT_TRUE(rwf);
    // Six words of four bytes; the header reads below need them all.
    ASSERT_GE(rwf->size(), 24u);
    const std::int32_t channels = le_i32(*rwf, 4);
    const std::int32_t frames = le_i32(*rwf, 20);
    EXPECT_EQ(channels, track["channels"].get<int>());
    EXPECT_EQ(le_i32(*rwf, 8), track["sample_rate"].get<int>());
    EXPECT_EQ(le_i32(*rwf, 12), track["samples_per_pixel"].get<int>());
    EXPECT_EQ(frames, track["frames"].get<int>());
    // Both must be positive before the casts to size_t, where a negative count would become a huge
    // one.
    ASSERT_GE(channels, 1);
    ASSERT_GE(frames, 1);

    const std::size_t peaks = static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels) * 2;
    // Header, peaks, the block's tag and count (8 bytes), then three colour bytes per frame. With
    // 2 channels and 100 frames: 24 + 400 + 8 + 300 = 732.
    ASSERT_EQ(rwf->size(), 24 + peaks + 8 + 3 * static_cast<std::size_t>(frames));
    for (std::size_t i = 24; i < 24 + peaks; i += 2) {
        const auto low = static_cast<std::int8_t>((*rwf)[i]);
        const auto high = static_cast<std::int8_t>((*rwf)[i + 1]);
        // A low of -128 is refused, and as high is not below low, this bounds both. ASSERT stops
        // at the first bad pair.
        ASSERT_GE(low, -127) << "at byte " << i;
        ASSERT_LE(low, high) << "at byte " << i;
    }
    EXPECT_EQ(std::memcmp(rwf->data() + 24 + peaks, "CLRS", 4), 0);
    // The word after the tag repeats the header's frame count.
    EXPECT_EQ(le_i32(*rwf, 24 + peaks + 4), frames);
}

} // namespace
