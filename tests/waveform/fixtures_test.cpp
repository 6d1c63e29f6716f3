// Cache files that were not written here: the feed simulator's .rwf and beat grid, and a .bg from
// python3-msgpack.
#include "support/build_paths.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"
#include "waveform_fixtures.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstring>

namespace qm::waveform::test {
namespace {

// Debian's interpreter: python3-msgpack is installed for it, not for another python on PATH.
const std::string kPython = "/usr/bin/python3";
const std::string kFeedSim = (qm::test::source_dir() / "tools/feed-sim/feed-sim").string();

void run_python(const std::vector<std::string>& args, const std::filesystem::path& log)
{
    std::vector<std::string> argv{kPython, "-B"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto run = qm::test::run_to_end(argv, log, std::chrono::seconds(30));
    ASSERT_TRUE(run && run->exit_code == 0) << qm::test::read_text(log);
}

TEST(WaveformFixtures, FeedSimulatorFilesLoadWithTheirColoursAndBeats)
{
    ManagerRig rig;
    const auto dump = rig.dir.path() / "dump";
    ASSERT_NO_FATAL_FAILURE(run_python({kFeedSim, "--dump", dump.string()}, rig.dir.path() / "dump.log"));
    const auto manifest = nlohmann::json::parse(qm::test::read_text(dump / "manifest.json"));
    const std::string key = manifest["track"]["key"];
    const int frames = manifest["track"]["frames"];
    const int channels = manifest["track"]["channels"];
    const auto rwf_bytes = qm::test::read_bytes(dump / "track.rwf").value();
    rig.put_rwf(key, rwf_bytes);
    // The feed stores the beat-grid transfer's payload as it came: here the named-field form.
    rig.put_bg(key, qm::test::read_bytes(dump / "beatgrid_payload.name.bin").value());

    ASSERT_TRUE(rig.manager.load_waveform_file(0, key));
    const auto waveform = *rig.look(0, [](WaveformRenderer& r) { return *r.waveform(); });
    EXPECT_EQ(waveform.length, frames);
    EXPECT_EQ(waveform.channels, channels);
    EXPECT_EQ(waveform.sample_rate, manifest["track"]["sample_rate"].get<int>());
    EXPECT_EQ(waveform.samples_per_pixel, manifest["track"]["samples_per_pixel"].get<int>());
    EXPECT_DOUBLE_EQ(rig.look(0, [](WaveformRenderer& r) { return *r.duration_secs(); }).value(),
                     manifest["track"]["length"].get<double>());

    // Every frame's colour is the simulator's, and they are not all the default green.
    const std::size_t block = kRwfHeaderSize + 2 * std::size_t(frames) * std::size_t(channels);
    ASSERT_EQ(std::memcmp(rwf_bytes.data() + block, "CLRS", 4), 0);
    int green = 0;
    for (int i = 0; i < frames; ++i) {
        const std::uint8_t* rgb = rwf_bytes.data() + block + 8 + 3 * i;
        ASSERT_EQ(waveform.colours[i], (Rgb{rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f})) << i;
        green += waveform.colours[i] == kDefaultFrameColour;
    }
    EXPECT_LT(green, frames);
    EXPECT_EQ(rig.gpu->lines.size(), 6u * (frames - 1) + 2);

    // Its grid: a marker on the first beat, 16 beats to the terminal marker, nothing after it.
    const auto& fields = manifest["files"];
    nlohmann::json markers;
    for (const auto& f : fields) {
        if (f["file"] == "beatgrid_payload.name.bin") {
            markers = f["fields"]["Markers"];
        }
    }
    ASSERT_EQ(markers.size(), 2u);
    const auto loaded = *rig.look(0, [](WaveformRenderer& r) { return r.markers(); });
    ASSERT_EQ(loaded.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_FLOAT_EQ(loaded[i].position, markers[i]["Position"].get<float>());
        EXPECT_EQ(loaded[i].beats_to_next, markers[i]["BeatsToNext"].get<std::uint32_t>());
        EXPECT_EQ(loaded[i].terminal, markers[i]["Terminal"].get<bool>());
    }
    ASSERT_EQ(rig.gpu->ticks.size(), 12u * 17);
    EXPECT_FLOAT_EQ(rig.gpu->ticks[12 * 16].g, 0.05f); // the terminal marker's tick is red
    const auto image = rig.manager.render_overview_image(0, 1024, 64);
    ASSERT_TRUE(image);
}

TEST(WaveformFixtures, BeatGridWrittenByPythonMsgpackDecodes)
{
    ManagerRig rig;
    const std::string key = "0123456789abcdef0123456789abcdef";
    const auto bg = rig.cache / (key + ".bg");
    static constexpr const char* kWrite = R"(
import msgpack, sys
markers = [{"Bpm": 128.0, "Position": 0.25, "Terminal": False, "BeatsToNext": 8},
           {"Bpm": 128.0, "Position": 4.0, "Terminal": True, "BeatsToNext": 0}]
payload = {"Hash": sys.argv[2].encode(), "Total": 9, "Markers": markers}
with open(sys.argv[1], "wb") as f:
    f.write(msgpack.packb(payload, use_bin_type=True, use_single_float=True))
)";
    ASSERT_NO_FATAL_FAILURE(run_python({"-c", kWrite, bg.string(), key}, rig.dir.path() / "python.log"));
    rig.put_rwf(key, rwf(1, 1000));
    ASSERT_TRUE(rig.manager.load_waveform_file(2, key));
    const auto loaded = *rig.look(2, [](WaveformRenderer& r) { return r.markers(); });
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0], marker(128.0f, 0.25f, 8));
    EXPECT_EQ(loaded[1], marker(128.0f, 4.0f, 0, true));
    // 8 beats up to the terminal marker at 4 s, the marker, then 128 BPM to 10 s: 11 more (to 9.625 s).
    EXPECT_EQ(rig.gpu->ticks.size(), 12u * (8 + 1 + 11));
}

} // namespace
} // namespace qm::waveform::test
