// The whole program playing LTC, fed by the feed simulator and put on air by oscsend: on a file PCM of
// its own ALSA configuration, on a private PulseAudio server's null sink, and with no usable device.
#include "audio/alsa_test_config.hpp"
#include "audio/ltc_decoder.hpp"
#include "feed_e2e/feed_sim_support.hpp"
#include "state/settings.hpp"
#include "support/build_paths.hpp"
#include "support/files.hpp"
#include "support/liblo_tools.hpp"
#include "support/quillmarsh_process.hpp"
#include "support/sanitizers.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <thread>

using qm::audio::test::channel_of;
using qm::audio::test::consecutive_run;
using qm::audio::test::FrameRun;
using qm::test::ChildProcess;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kGateway = 0x7f000003; // feed-sim's source address
constexpr std::uint16_t kFeedPort = 3650;
constexpr std::uint16_t kOscInPort = 8000;
constexpr double kRate = 48000.0;
constexpr double kFps = 25.0;

class AudioProgram : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!qm::test::run_to_end({"oscsend", "-h"}, 3000ms)) {
            GTEST_SKIP() << "liblo-tools cannot run here";
        }
        config = dir.path() / "QuillmarshViewerPro";
    }

    void TearDown() override
    {
        feed_sim.reset();
        if (program) {
            const auto code = program->stop(10s);
            EXPECT_EQ(code, 0) << "the program did not end cleanly on SIGTERM\n" << program_output();
        }
    }

    void write_config(const std::optional<std::string>& device)
    {
        qm::Settings s = qm::default_settings();
        s.fps = qm::FrameRate::kFrameRate25;
        s.ltc_enabled = true;
        s.audio_output_enabled = true;
        s.audio_settings.sample_rate = 48000;
        s.audio_settings.buffer_size =
            2048; // 85 ms of device buffer: a loaded test machine must not underrun
        s.audio_settings.device_name = device;
        s.audio_settings.ltc_channel_mask = 1;
        s.audio_settings.metro_channel_mask = 0;
        qm::test::write_sim_program_config(config, qm::test::sim_program_settings(s, kFeedPort, kOscInPort),
                                           kGateway);
    }

    void start(const std::vector<std::string>& env)
    {
        program = qm::test::start_quillmarsh(qm::test::quillmarsh_program(), dir.path(), env);
        ASSERT_TRUE(program) << "cannot start " << qm::test::quillmarsh_program();
        feed_sim = ChildProcess::start({qm::test::kFeedSim, "--host", "127.0.0.1", "--port",
                                        std::to_string(kFeedPort), "--decks", "4", "--mode", "steady",
                                        "--transfers", "off"},
                                       dir.path() / "feed-sim.out");
        ASSERT_TRUE(feed_sim) << "cannot start " << qm::test::kFeedSim;
        ASSERT_TRUE(qm::test::wait_for_log(config / "logs", "Quillmarsh Viewer running", 30s))
            << program_output();
    }

    void go_on_air()
    {
        ASSERT_TRUE(qm::test::oscsend(kOscInPort, {"/deck/select", "i", "1"}));
        ASSERT_TRUE(qm::test::oscsend(kOscInPort, {"/live", "i", "1"}));
    }

    std::string program_output() const { return qm::test::program_output(dir.path(), config / "logs"); }

    qm::test::TempDir dir{"qm-audio-program"};
    std::filesystem::path config;
    std::optional<ChildProcess> program;
    std::optional<ChildProcess> feed_sim;
};

TEST_F(AudioProgram, PlaysLtcOnTheConfiguredFilePcm)
{
    const auto capture = dir.path() / "capture.raw";
    qm::test::write_text(dir.path() / "asound.conf", qm::audio::test::file_pcm_config(capture, "QM Capture"));
    write_config("QM Capture (Alsa)");
    start({"ALSA_CONFIG_PATH=" + (dir.path() / "asound.conf").string()});
    go_on_air();
    EXPECT_TRUE(qm::test::wait_for_log(config / "logs", "LTC A", 20s)) << program_output();
    std::this_thread::sleep_for(5s);
    const auto log = qm::test::log_text(config / "logs");
    EXPECT_NE(log.find("Selected audio output device: Ok(\"qmfile\")"), std::string::npos)
        << program_output();
    EXPECT_NE(log.find("Audio manager reloaded successfully"), std::string::npos);

    const auto bytes = qm::test::read_bytes(capture);
    ASSERT_TRUE(bytes);
    qm::audio::test::LtcDecoderPeer decoder(kRate, kFps, 25);
    decoder.write(channel_of(*bytes, 0, 2));
    const FrameRun run = consecutive_run(decoder.frames);
    EXPECT_GE(run.longest, 3 * 25U) << "decoded " << decoder.frames.size() << " frames; " << run.steps;
    // The file PCM is paced by the worker's own clock: a worker starved by a loaded machine may skip
    // ahead to the deck's time, but never repeats a frame. The real-time peer below allows no break.
    EXPECT_EQ(run.repeats, 0U) << run.steps;
}

TEST_F(AudioProgram, RunsOnWithoutAUsableDevice)
{
    // Every device fails: the default is a PCM type that does not exist.
    qm::test::write_text(dir.path() / "asound.conf", "pcm.!default { type no_such_plugin_type }\n");
    write_config("Gone (Alsa)");
    start({"ALSA_CONFIG_PATH=" + (dir.path() / "asound.conf").string()});
    go_on_air();
    EXPECT_TRUE(
        qm::test::wait_for_log(config / "logs", "Failed to query default output config for device: ", 20s))
        << program_output();
    const auto log = qm::test::log_text(config / "logs");
    EXPECT_NE(log.find("Using default audio output device."), std::string::npos) << program_output();
    EXPECT_NE(log.find("Failed to query default output config for device: \"default\": "), std::string::npos)
        << program_output();
    EXPECT_EQ(program->wait_exit(10ms), std::nullopt) << "the program ended";
}

// A desktop's sound server paced in real time: ALSA's default device routed to a private PulseAudio
// server whose null sink's monitor parec records.
TEST_F(AudioProgram, PlaysConsecutiveLtcOnAPulseAudioNullSink)
{
    if (!qm::test::run_to_end({"pulseaudio", "--version"}, 3000ms) ||
        !qm::test::run_to_end({"parec", "--version"}, 3000ms)) {
        GTEST_SKIP() << "pulseaudio or parec cannot run here";
    }
    const std::vector<std::string> pulse_env{"HOME=" + dir.path().string(),
                                             "XDG_RUNTIME_DIR=" + dir.path().string(), "PATH=/usr/bin:/bin"};
    ChildProcess::Options options;
    options.environment = pulse_env;
    options.output = dir.path() / "pulseaudio.out";
    auto server = ChildProcess::start({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                       "--disable-shm=yes", "-L", "module-null-sink sink_name=qm rate=48000",
                                       "-L", "module-native-protocol-unix"},
                                      options);
    ASSERT_TRUE(server);
    bool ready = false;
    for (int i = 0; i < 100 && !ready; ++i) {
        ready = std::filesystem::exists(dir.path() / "pulse" / "native");
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(ready) << qm::test::read_text(dir.path() / "pulseaudio.out");

    qm::test::write_text(dir.path() / "asound.conf",
                         "pcm.!default { type pulse }\nctl.!default { type pulse }\n");
    write_config(std::nullopt);
    ChildProcess::Options record_options;
    record_options.environment = pulse_env;
    record_options.output = dir.path() / "monitor.raw";
    record_options.errors = dir.path() / "parec.err";
    auto recorder = ChildProcess::start({"parec", "--raw", "-d", "qm.monitor", "--format=float32le",
                                         "--rate=48000", "--channels=2", "--latency-msec=20"},
                                        record_options);
    ASSERT_TRUE(recorder);
    start({"ALSA_CONFIG_PATH=" + (dir.path() / "asound.conf").string()});
    go_on_air();
    ASSERT_TRUE(qm::test::wait_for_log(config / "logs", "LTC A", 20s)) << program_output();
    std::this_thread::sleep_for(22s);
    // The feed stops for a moment: the deck's time stands still, so LTC falls silent, and when the feed
    // comes back LTC follows the deck's time at once.
    feed_sim->signal(SIGSTOP);
    std::this_thread::sleep_for(1500ms);
    feed_sim->signal(SIGCONT);
    std::this_thread::sleep_for(4s);
    recorder->stop();
    const auto bytes = qm::test::read_bytes(dir.path() / "monitor.raw");
    ASSERT_TRUE(bytes);
    const auto ltc = channel_of(*bytes, 0, 2);
    qm::audio::test::LtcDecoderPeer decoder(kRate, kFps, 25);
    decoder.write(ltc);
    const FrameRun run = consecutive_run(decoder.frames);
    EXPECT_GE(run.longest, 20 * 25U) << "decoded " << decoder.frames.size() << " frames\n"
                                     << program_output();
    // One break, at the stop: no frame dropped or repeated while the deck played. Under the sanitizers,
    // on a loaded machine, the first buffers can come late and LTC rejoins the deck's time once more;
    // the continuity is the plain build's figure.
    if (qm::test::kAddressSanitizer) {
        EXPECT_LE(run.breaks, 2U) << run.steps;
    } else {
        EXPECT_EQ(run.breaks, 1U) << run.steps;
    }
    ASSERT_FALSE(decoder.frames.empty());
    // Half a second or more of silence while the deck stood still, and LTC again for the last seconds.
    std::size_t longest_silence = 0;
    std::size_t silence = 0;
    for (const float sample : ltc) {
        silence = sample == 0.0F ? silence + 1 : 0;
        longest_silence = std::max(longest_silence, silence);
    }
    EXPECT_GE(longest_silence, static_cast<std::size_t>(kRate / 2));
    EXPECT_GT(decoder.frames.back().start, static_cast<ltc_off_t>(ltc.size() - 2 * 48000));
    feed_sim.reset();
    EXPECT_EQ(program->stop(10s), 0) << program_output();
    program.reset();
    server->stop();
}

} // namespace
