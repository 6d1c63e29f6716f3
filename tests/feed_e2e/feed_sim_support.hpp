// Running the feed simulator (tools/feed-sim) from a test, what it plays on each deck, and a
// configuration in which the program takes its feed.
#pragma once

#include "state/app_state.hpp"
#include "state/settings.hpp"
#include "support/build_paths.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qm::test {

// Debian's interpreter: python3-msgpack is installed for it, not for any other python on PATH.
inline const std::string kPython = "/usr/bin/python3";
inline const std::filesystem::path kFeedSimDir = qm::test::source_dir() / "tools" / "feed-sim";
inline const std::string kFeedSim = (kFeedSimDir / "feed-sim").string();

// Whether the simulator can run here: the interpreter exists and imports msgpack.
inline bool python_has_msgpack(const std::filesystem::path& scratch)
{
    const auto run = run_to_end({kPython, "-B", "-c", "import msgpack"}, scratch / "python-probe.log",
                                std::chrono::seconds(20));
    return run && run->exit_code == 0;
}

// The simulator playing `decks` decks steadily to `host`:`port` for `seconds`, its output in `log`;
// `extra` adds options of its own ({"--transfers", "off"}, say).
inline std::optional<ChildProcess> start_steady_feed_sim(const std::string& host, std::uint16_t port,
                                                         int decks, int seconds,
                                                         const std::filesystem::path& log,
                                                         const std::vector<std::string>& extra = {})
{
    std::vector<std::string> args{
        kPython,  kFeedSim, "--host", host, "--port", std::to_string(port), "--decks", std::to_string(decks),
        "--mode", "steady"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("--duration");
    args.push_back(std::to_string(seconds));
    return ChildProcess::start(args, log);
}

// The track the simulator plays on one deck.
struct SimTrack
{
    std::string title;
    std::string key; // the track key: MD5 of the title
    double bpm = 0.0;
    double length = 0.0;
    std::filesystem::path rwf; // the track's waveform bytes, as the simulator sends them
    // The cues and beat-grid payloads as the simulator sends them in the describing encoding
    // (empty paths when none was named).
    std::filesystem::path cues;
    std::filesystem::path beatgrid;
};

// What the simulator plays on decks 1 to `decks` with `seed` and `tempo` (its defaults: 1 and 124),
// from its own generator; the waveform files go into `out`, and with an `encoding` (the simulator's
// --encoding other than rotate) the cues and beat-grid payloads too. Fails the test when the
// generator fails.
inline void describe_sim_tracks(const std::filesystem::path& out, int decks, std::vector<SimTrack>& tracks,
                                int seed = 1, double tempo = 124.0, const std::string& encoding = "")
{
    static constexpr const char* kDescribe = R"(
import json, sys
sys.path.insert(0, sys.argv[1])
from feedsim import tracks
out, seed, tempo, decks = sys.argv[2], int(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5])
encoding = sys.argv[6]
listing = []
for deck in range(1, decks + 1):
    track = tracks.make_track(seed, deck, 0, tempo)
    with open(f"{out}/deck{deck}.rwf", "wb") as f:
        f.write(tracks.rwf_bytes(track))
    if encoding:
        blobs = dict(tracks.transfer_blobs(track, encoding))
        for kind, suffix in (("cues", "cues"), ("beatgrid", "bg")):
            with open(f"{out}/deck{deck}.{suffix}", "wb") as f:
                f.write(blobs[kind])
    listing.append({"title": track.title, "key": track.key, "bpm": track.bpm, "length": track.length})
with open(f"{out}/decks.json", "w") as f:
    json.dump(listing, f)
)";
    std::filesystem::create_directories(out);
    const auto log = out / "describe.log";
    const auto run =
        run_to_end({kPython, "-B", "-c", kDescribe, kFeedSimDir.string(), out.string(), std::to_string(seed),
                    std::to_string(tempo), std::to_string(decks), encoding},
                   log, std::chrono::seconds(30));
    ASSERT_TRUE(run && run->exit_code == 0) << read_text(log);
    const auto listing = nlohmann::json::parse(read_text(out / "decks.json"));
    ASSERT_EQ(listing.size(), static_cast<std::size_t>(decks));
    tracks.clear();
    for (std::size_t d = 0; d < listing.size(); ++d) {
        const std::string stem = "deck" + std::to_string(d + 1);
        tracks.push_back({listing[d]["title"], listing[d]["key"], listing[d]["bpm"], listing[d]["length"],
                          out / (stem + ".rwf"), encoding.empty() ? "" : out / (stem + ".cues"),
                          encoding.empty() ? "" : out / (stem + ".bg")});
    }
}

// Makes `folder` a configuration folder in which the program takes the feed on `listen_ip`:`port`
// without multicast, and viewer deck k shows the simulator's deck k from `sources[k]` (0: no source).
inline void write_sim_feed_config(const std::filesystem::path& folder, const std::string& listen_ip,
                                  std::uint16_t port, const std::vector<std::uint32_t>& sources)
{
    std::filesystem::create_directories(folder);
    Settings settings = default_settings();
    settings.ip = listen_ip;
    settings.port = port;
    settings.multicast_mode = 0;
    ASSERT_TRUE(save_settings(settings, folder / "settings.json"));
    AppStateFile state;
    ASSERT_LE(sources.size(), state.sources.size());
    for (std::size_t k = 0; k < sources.size(); ++k) {
        state.sources[k] = sources[k];
        state.deck_assignments[k] = static_cast<std::uint8_t>(k + 1);
    }
    if (auto saved = save_app_state(state, folder / "state.json"); !saved) {
        throw std::runtime_error(saved.error());
    }
}

// The configuration folder's settings with OSC control input on `ip`:`port`, as the folder keeps them.
inline void enable_osc_input(const std::filesystem::path& folder, const std::string& ip, std::uint16_t port,
                             Settings& settings)
{
    auto read = deserialize_settings(read_text(folder / "settings.json"));
    ASSERT_TRUE(read);
    settings = *read;
    settings.osc_enabled = true;
    settings.osc_receiver_ip = ip;
    settings.osc_receiver_port = port;
    ASSERT_TRUE(save_settings(settings, folder / "settings.json"));
}

// `settings` as settings.json holds them, with the feed taken on 127.0.0.1:`feed_port` without multicast
// and OSC control input on 127.0.0.1:`osc_in_port`: the program as a child process fed by the simulator
// on the loopback. A test sets its own keys on it before write_sim_program_config.
inline nlohmann::json sim_program_settings(const Settings& settings, std::uint16_t feed_port,
                                           std::uint16_t osc_in_port)
{
    auto json = nlohmann::json::parse(serialize_settings(settings));
    json["ip"] = "127.0.0.1";
    json["port"] = feed_port;
    json["multicast_mode"] = 0;
    json["osc_enabled"] = true;
    json["osc_receiver_ip"] = "127.0.0.1";
    json["osc_receiver_port"] = osc_in_port;
    return json;
}

// Makes `folder` a configuration folder of `settings` (sim_program_settings) in which viewer decks 1 to 4
// show the simulator's four decks from `source`, the mixer's source too.
inline void write_sim_program_config(const std::filesystem::path& folder, const nlohmann::json& settings,
                                     std::uint32_t source)
{
    std::filesystem::create_directories(folder);
    write_text(folder / "settings.json", settings.dump(2));
    nlohmann::json state;
    state["sources"] = {source, source, source, source};
    state["deck_assignments"] = {1, 2, 3, 4};
    state["mixer_source"] = source;
    write_text(folder / "state.json", state.dump(2));
}

} // namespace qm::test
