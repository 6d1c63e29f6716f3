// Helper-mode environment, the last_check decision, the start-up update check and reaping at shutdown,
// and the feature that runs them through the program's hooks.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <sstream>

#include "logging/log_capture.hpp"
#include "updater/key.hpp"
#include "updater/update_check.hpp"
#include "updater/updater.hpp"
#include "updater/updater_feature.hpp"

namespace qm::updater {
namespace {

using namespace std::chrono;

// Only the exact name ORVELCAST_HELPER with readable text makes a run a helper run. A value that
// isn't UTF-8 counts as unset, and a longer name that merely starts the same way doesn't match.
TEST(HelperEnvironment, NotAHelperWithoutOrvelcastHelper)
{
    EXPECT_FALSE(parse_helper_environment(MapEnvironment{}, "key"));
    EXPECT_FALSE(parse_helper_environment(MapEnvironment{{"ORVELCAST_HELPER", "\xff"}}, "key"));
    EXPECT_FALSE(parse_helper_environment(MapEnvironment{{"ORVELCAST_HELPERS", "1"}}, "key"));
}

// An empty ORVELCAST_HELPER still makes a helper run, so the rows that only test another variable
// set it to "". The mode word is compared exactly: "Interactive" with a capital gives a run that
// isn't interactive.
TEST(HelperEnvironment, Table)
{
    struct Case
    {
        MapEnvironment env;
        bool interactive;
        // 0 stands for no usable host id, which is also what text that can't be read as a number
        // gives.
        std::uint32_t host_pid;
        bool can_relaunch;
    };
    // The host id must fit 32 bits: 4294967295 is kept, while 4294967296, one more, becomes 0 and
    // isn't cut down to its low bits. One leading plus sign is accepted, so "+1234" gives 1234,
    // but a second sign, a minus or a space on either side gives 0. Relaunching needs exactly "1";
    // "true" and "01" both leave it off.
    const Case cases[] = {
        {{{"ORVELCAST_HELPER", ""}}, false, 0, false},
        {{{"ORVELCAST_HELPER", "interactive"}}, true, 0, false},
        {{{"ORVELCAST_HELPER", "Interactive"}}, false, 0, false},
        {{{"ORVELCAST_HELPER", "background"}, {"ORVELCAST_HOST_PID", "4294967295"}},
         false,
         4294967295u,
         false},
        {{{"ORVELCAST_HELPER", ""}, {"ORVELCAST_HOST_PID", "4294967296"}}, false, 0, false},
        {{{"ORVELCAST_HELPER", ""}, {"ORVELCAST_HOST_PID", "+1234"}}, false, 1234, false},
        {{{"ORVELCAST_HELPER", ""}, {"ORVELCAST_HOST_PID", "-1"}}, false, 0, false},
        {{{"ORVELCAST_HELPER", ""}, {"ORVELCAST_HOST_PID", " 12"}}, false, 0, false},
        {{{"ORVELCAST_HELPER", ""}, {"ORVELCAST_HOST_PID", "12 "}}, false, 0, false},
        {{{"ORVELCAST_HELPER", ""}, {"ORVELCAST_HOST_PID", "++1"}}, false, 0, false},
        {{{"ORVELCAST_HELPER", ""}, {"ORVELCAST_CAN_RELAUNCH", "1"}}, false, 0, true},
        {{{"ORVELCAST_HELPER", ""}, {"ORVELCAST_CAN_RELAUNCH", "true"}}, false, 0, false},
        {{{"ORVELCAST_HELPER", ""}, {"ORVELCAST_CAN_RELAUNCH", "01"}}, false, 0, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto run = parse_helper_environment(cases[i].env, "key");
        // The run is dereferenced on the next lines, so an empty result has to end the test here.
        // The index tells which row failed.
        ASSERT_TRUE(run) << i;
        EXPECT_EQ(run->interactive, cases[i].interactive) << i;
        EXPECT_EQ(run->host_pid, cases[i].host_pid) << i;
        EXPECT_EQ(run->can_relaunch, cases[i].can_relaunch) << i;
    }
}

TEST(HelperEnvironment, TextsPathsAndWhichKeyVerifies)
{
    const MapEnvironment env{
        {"ORVELCAST_HELPER", "interactive"},
        {"ORVELCAST_APPCAST_URL", "https://updates.example/appcast/linux.xml"},
        {"ORVELCAST_PUBLIC_KEY", "attacker-key"},
        {"ORVELCAST_APP_NAME", "Quillmarsh Viewer Pro"},
        {"ORVELCAST_APP_VERSION", "bad\xfe"},
        {"ORVELCAST_INSTALL_PATH", ""},
        {"ORVELCAST_ICON", "/opt/qm/icon.png"},
    };
    // The second argument is the key built into the program, given here with white space around it
    // to show that it is trimmed. It stays the verification key even though the environment names
    // another; that other one is kept in env_public_key and only makes env_key_refused() true.
    const auto run = parse_helper_environment(env, "  built-in-key\n");
    ASSERT_TRUE(run);
    EXPECT_EQ(run->config.appcast_url, "https://updates.example/appcast/linux.xml");
    EXPECT_EQ(run->config.app_name, "Quillmarsh Viewer Pro");
    EXPECT_EQ(run->config.app_version, "");            // not UTF-8: empty text
    EXPECT_EQ(run->config.install_path, std::nullopt); // empty: absent
    EXPECT_EQ(run->config.icon, "/opt/qm/icon.png");
    EXPECT_EQ(run->config.env_public_key, "attacker-key");
    EXPECT_EQ(run->config.verification_key(), "built-in-key");
    EXPECT_TRUE(run->config.env_key_refused());

    // The copy keeps ORVELCAST_HELPER, so each parse below yields a run and can be dereferenced
    // directly. Only the environment's key changes from step to step.
    MapEnvironment same = env;
    same.set("ORVELCAST_PUBLIC_KEY", "built-in-key");
    EXPECT_FALSE(parse_helper_environment(same, "built-in-key")->config.env_key_refused());
    // An empty key in the environment counts as none given, so there is nothing to refuse.
    same.set("ORVELCAST_PUBLIC_KEY", "");
    EXPECT_FALSE(parse_helper_environment(same, "built-in-key")->config.env_key_refused());
    same.set("ORVELCAST_PUBLIC_KEY", " built-in-key\t\n"); // the same key once trimmed
    EXPECT_FALSE(parse_helper_environment(same, "built-in-key")->config.env_key_refused());
    // One character more at the end is a different key: the whole text is compared, not a prefix.
    same.set("ORVELCAST_PUBLIC_KEY", "built-in-key2");
    EXPECT_TRUE(parse_helper_environment(same, "built-in-key")->config.env_key_refused());
}

TEST(UpdateCheckDue, LastCheckTable)
{
    const auto now = sys_seconds{seconds{1'773'479'702}};
    // The offset is subtracted, so a positive one lies in the past and a negative one in the
    // future: stamp(3'600) is "1773476102", an hour before now.
    const auto stamp = [&](long long offset) { return std::to_string(1'773'479'702 - offset); };
    struct Case
    {
        std::optional<std::string> last_check;
        bool due;
    };
    // The limit is inclusive: at 86'399 s a check isn't due, at 86'400 s it is. Missing or
    // unreadable text counts as due, so a damaged state can't stop the checks. A time in the
    // future counts as not due. The row with a plus sign and 10 s shows that the sign is really
    // parsed, since rejected text would be due. The largest 64-bit value still parses and lies in
    // the future; one more no longer fits and is due.
    const Case cases[] = {
        {std::nullopt, true},
        {stamp(3'600), false},
        {stamp(86'399), false},
        {stamp(86'400), true},
        {stamp(90'000), true},
        {stamp(-86'400), false}, // a day in the future
        {"+" + stamp(86'400), true},
        {"+" + stamp(10), false},
        {"abc", true},
        {"", true},
        {"-5", true},
        {"18446744073709551616", true},  // past 64 bits
        {"18446744073709551615", false}, // far future
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(update_check_due(cases[i].last_check, now, seconds{86'400}), cases[i].due) << i;
    }
    // A clock before 1970 counts as no time passed.
    EXPECT_FALSE(update_check_due("0", sys_seconds{seconds{-5}}, seconds{86'400}));
}

// Records what start-up asks of the updater.
class RecordingUpdater final : public Updater
{
  public:
    // The change is applied at once to the public config, so a test can read what start-up set as
    // soon as the call returns.
    void update_config(const std::function<void(UpdaterConfig&)>& change) override { change(config); }
    Result<std::string> parse_update_public_key(std::string_view base64) override
    {
        // The namespace is needed: the bare name would find this member function and not the free
        // function. Using the real parser means the key tests see its real error texts.
        auto key = updater::parse_update_public_key(base64);
        if (!key) {
            return make_error(key.error());
        }
        return key->raw();
    }
    std::optional<std::string> read_updater_state(std::string_view app_name, std::string_view key) override
    {
        // The answer below is the same for any name and key, so the recorded text is what shows
        // that the right ones were asked for.
        calls.push_back(fmt::format("read {} {}", app_name, key));
        return last_check;
    }
    void check_for_updates(bool interactive) override
    {
        calls.push_back(fmt::format("check {}", interactive));
    }
    int run_updater_helper(const HelperRun& run) override
    {
        calls.push_back(fmt::format("helper {}", run.interactive));
        // A status that differs from the usual 0 and 1, so that a test can tell it was passed on
        // unchanged.
        return 7;
    }
    void reap_updater_helper() override { calls.push_back("reap"); }

    UpdaterConfig config;
    std::optional<std::string> last_check;
    // Calls in the order they came; the tests compare the whole list, so an extra or misplaced
    // call fails too.
    std::vector<std::string> calls;
};

// A point on the curve: the public key of RFC 8032's first Ed25519 test vector.
std::string valid_key()
{
    const unsigned char bytes[32] = {0xd7, 0x5a, 0x98, 0x01, 0x82, 0xb1, 0x0a, 0xb7, 0xd5, 0x4b, 0xfe,
                                     0xd3, 0xc9, 0x64, 0x07, 0x3a, 0x0e, 0xe1, 0x72, 0xf3, 0xda, 0xa6,
                                     0x23, 0x25, 0xaf, 0x02, 0x1a, 0x68, 0xf7, 0x07, 0x51, 0x1a};
    // 32 bytes become 44 base64 characters, padding included, and EVP_EncodeBlock adds a
    // terminating zero: 45 in all. The return relies on that zero to find the end of the text.
    char text[45] = {};
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text), bytes, 32);
    return text;
}

// The automatic check follows the same rule as the start-up decision, on the configured interval and
// the configured app name, and asks for nothing while automatic checks are off.
TEST(CheckAutomatically, LastCheckTable)
{
    const auto now = sys_seconds{seconds{1'773'479'702}};
    struct Case
    {
        bool automatic;
        std::optional<std::string> last_check;
        std::vector<std::string> calls;
    };
    const std::vector<std::string> read{"read Mixer last_check"};
    const std::vector<std::string> checked{"read Mixer last_check", "check false"};
    // The rows leave the check interval at its default, so the first two also pin that default to
    // a day. With automatic checks off, even the stored time isn't read.
    const Case cases[] = {
        {true, std::to_string(1'773'479'702 - 86'399), read},
        {true, std::to_string(1'773'479'702 - 86'400), checked},
        {true, std::to_string(1'773'479'702 + 600), read}, // in the future
        {true, "abc", checked},
        {true, std::nullopt, checked},
        {false, std::nullopt, {}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // A new updater for each row, as the recorded calls would otherwise pile up from one row
        // to the next.
        RecordingUpdater updater;
        updater.config.app_name = "Mixer";
        updater.config.automatic_checks = cases[i].automatic;
        updater.last_check = cases[i].last_check;
        // Two expected calls mean a read followed by a check, so the size of the list also gives
        // the expected return value.
        EXPECT_EQ(check_automatically(updater, now), cases[i].calls.size() == 2) << i;
        EXPECT_EQ(updater.calls, cases[i].calls) << i;
    }
}

TEST(HelperMode, RunsTheHelperOnlyWhenAsked)
{
    RecordingUpdater updater;
    // No value means this isn't a helper run and the program should go on with its normal start; a
    // status means it should end with it.
    EXPECT_EQ(run_updater_helper_mode(MapEnvironment{{"APPIMAGE", "/x"}}, updater, "key"), std::nullopt);
    EXPECT_TRUE(updater.calls.empty());
    EXPECT_EQ(run_updater_helper_mode(MapEnvironment{{"ORVELCAST_HELPER", "interactive"}}, updater, "key"),
              7);
    EXPECT_EQ(updater.calls, std::vector<std::string>{"helper true"});
}

// The program's updater: the helper goes to its runner with the run as parsed; without a runner it refuses
// with the line the program's helper mode prints; the configuration, the key and the state folder are its
// own.
TEST(ProgramUpdater, RunsTheHelperThroughItsRunnerAndKeepsItsConfiguration)
{
    std::vector<std::string> runs;
    // The folder doesn't exist, so reading the state below finds nothing, whatever the machine
    // running the test has stored.
    const MapEnvironment env{{"XDG_CONFIG_HOME", "/nonexistent-qm-config"}};
    ProgramUpdater updater(
        [&](const HelperRun& run) {
            runs.push_back(fmt::format("{} {} {} {}", run.config.app_name, run.interactive, run.host_pid,
                                       run.can_relaunch));
            return 3;
        },
        env);
    const MapEnvironment helper{{"ORVELCAST_HELPER", "interactive"},
                                {"ORVELCAST_APP_NAME", "Mixer"},
                                {"ORVELCAST_HOST_PID", "41"},
                                {"ORVELCAST_CAN_RELAUNCH", "1"}};
    EXPECT_EQ(run_updater_helper_mode(helper, updater, "key"), 3);
    EXPECT_EQ(runs, std::vector<std::string>{"Mixer true 41 true"});

    updater.update_config([](UpdaterConfig& config) { config.app_version = "4.0.10"; });
    EXPECT_EQ(updater.config_copy().app_version, "4.0.10");
    EXPECT_TRUE(updater.parse_update_public_key(valid_key()));
    EXPECT_FALSE(updater.parse_update_public_key("short"));
    EXPECT_EQ(updater.read_updater_state("Mixer", "last_check"), std::nullopt);
    // Without an appcast URL and a key the launch refuses (its own tests start a probe).
    testing::internal::CaptureStderr();
    updater.check_for_updates(true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "orvelcast: set the appcast URL, public key and app version before checking\n");
    updater.reap_updater_helper();

    // A null runner is allowed: running the helper then prints a line and returns 1 instead of
    // calling it.
    ProgramUpdater without_runner(nullptr, env);
    testing::internal::CaptureStderr();
    EXPECT_EQ(without_runner.run_updater_helper(HelperRun{}), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "orvelcast: the updater helper is not part of this build\n");
}

struct StartUpdateCheck : ::testing::Test
{
    test::FakeClock clock{sys_seconds{seconds{1'773'479'702}}};
    std::shared_ptr<test::CapturedLines> captured = std::make_shared<test::CapturedLines>();
    RecordingUpdater updater;
    std::ostringstream err;
    RelaunchHandler relaunch;

    // Logging is installed before the check so that its lines are captured, and flushed before
    // returning so that a test can compare the snapshot right away. Set relaunch and the updater's
    // fields before calling this.
    UpdateCheckState run(const MapEnvironment& env, std::string key)
    {
        auto logging = test::install_memory_logging(captured, clock);
        EXPECT_TRUE(logging);
        UpdateCheckInputs inputs{
            env, clock, updater, err, "https://updates.example/appcast/linux.xml", std::move(key), relaunch};
        const auto state = start_update_check(inputs);
        EXPECT_TRUE(logging->flush());
        return state;
    }
};

TEST_F(StartUpdateCheck, OffWithoutAppImage)
{
    // A handler is given on purpose: without one, the empty relaunch_handler below would prove
    // nothing.
    relaunch = [] {};
    const auto state = run(MapEnvironment{}, valid_key());
    EXPECT_FALSE(updater.config.relaunch_handler); // registered only for an AppImage
    EXPECT_FALSE(state.updater_in_use);
    EXPECT_FALSE(state.check_started);
    EXPECT_TRUE(updater.calls.empty());
    // Even with updates off, the URL and key are written to the configuration; only the automatic
    // checks stay disabled.
    EXPECT_FALSE(updater.config.automatic_checks);
    EXPECT_EQ(updater.config.appcast_url, "https://updates.example/appcast/linux.xml");
    EXPECT_EQ(updater.config.public_key, valid_key());
    EXPECT_EQ(
        captured->snapshot(),
        std::vector<std::string>{"2026-03-14T09:15:02.000000Z  INFO QuillmarshViewer3::sparkle::platform: "
                                 "Updates off: not running as an AppImage\n"});

    // The state carries the decision to shutdown: as the updater wasn't in use, no reap is asked
    // for.
    reap_updater_helper_if_used(state, updater);
    EXPECT_TRUE(updater.calls.empty());
}

TEST_F(StartUpdateCheck, EmptyAppImageCountsAsSet)
{
    int relaunches = 0;
    relaunch = [&] { ++relaunches; };
    const auto state = run(MapEnvironment{{"APPIMAGE", ""}}, "\t" + valid_key() + " \n");
    ASSERT_TRUE(updater.config.relaunch_handler);
    (*updater.config.relaunch_handler)();
    EXPECT_EQ(relaunches, 1);
    EXPECT_TRUE(state.updater_in_use);
    EXPECT_TRUE(state.check_started);
    // With no stored time a check is due at once, and it is started as not interactive.
    EXPECT_EQ(updater.calls,
              (std::vector<std::string>{"read Quillmarsh Viewer Pro last_check", "check false"}));
    EXPECT_EQ(updater.config.public_key, valid_key()); // trimmed
    EXPECT_EQ(updater.config.app_name, "Quillmarsh Viewer Pro");
    EXPECT_EQ(updater.config.app_version, "4.0.10");
    EXPECT_TRUE(updater.config.automatic_checks);
    ASSERT_TRUE(updater.config.log_hook);
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(
        captured->snapshot(),
        std::vector<std::string>{"2026-03-14T09:15:02.000000Z  INFO QuillmarshViewer3::sparkle::platform: "
                                 "Updates on: Orvelcast, version 4.0.10\n"});

    reap_updater_helper_if_used(state, updater);
    EXPECT_EQ(updater.calls.back(), "reap");
}

TEST_F(StartUpdateCheck, RecentCheckStartsNoneAndIntervalComesFromTheConfig)
{
    updater.last_check = std::to_string(1'773'479'702 - 3'600);
    EXPECT_FALSE(run(MapEnvironment{{"APPIMAGE", "/a"}}, valid_key()).check_started);

    updater.calls.clear();
    // The stored time is still 3'600 s old, too recent for the default interval but past 1'800 s,
    // so now a check starts. This also shows that start-up leaves a configured interval alone.
    updater.config.automatic_check_interval = seconds{1'800};
    const auto state = run(MapEnvironment{{"APPIMAGE", "/a"}}, valid_key());
    EXPECT_TRUE(state.check_started);
    EXPECT_TRUE(state.updater_in_use);
}

TEST_F(StartUpdateCheck, RejectedKeyGoesToStderrNotTheLog)
{
    const auto state = run(MapEnvironment{{"APPIMAGE", "/a"}}, "not*base64AA");
    // The position counts from 0: the asterisk is the fourth character, so it is reported at 3.
    EXPECT_EQ(err.str(), "orvelcast: the public key isn't valid base64: invalid character at 3\n");
    EXPECT_EQ(updater.config.public_key, std::nullopt);
    EXPECT_TRUE(state.updater_in_use); // the updater itself refuses to check without a key

    err.str("");
    // The key is parsed outside an AppImage too, so a bad one is reported even where updates are
    // off.
    run(MapEnvironment{}, "");
    EXPECT_EQ(err.str(), "orvelcast: the public key is 0 bytes, not 32\n");

    err.str("");
    // Four base64 characters decode to 3 bytes: the encoding is valid, so this reaches the length
    // check.
    run(MapEnvironment{}, "AAAA");
    EXPECT_EQ(err.str(), "orvelcast: the public key is 3 bytes, not 32\n");
    for (const auto& line : captured->snapshot()) {
        EXPECT_EQ(line.find("public key"), std::string::npos);
    }
}

// The updater as a feature: before start-up a helper runs and its status ends the program; otherwise the
// update check runs as the services start, with the environment and standard error before start-up had,
// and the release step reaps the helper only when the check found the updater in use.
TEST(UpdaterFeature, HelperBeforeStartUpTheCheckAsTheServicesStartTheReapInTheRelease)
{
    std::ostringstream err;
    {
        auto updater = std::make_shared<RecordingUpdater>();
        const MapEnvironment helper{{"ORVELCAST_HELPER", "interactive"}};
        EXPECT_EQ(make_updater_feature(updater)->before_start({helper, err}), 7);
        EXPECT_EQ(updater->calls, std::vector<std::string>{"helper true"});
    }
    struct Case
    {
        const char* what;
        MapEnvironment env;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"not an AppImage", {}, {}},
        {"an AppImage",
         {{"APPIMAGE", "/a"}},
         {"read Quillmarsh Viewer Pro last_check", "check false", "reap"}},
    };
    for (const auto& c : cases) {
        auto updater = std::make_shared<RecordingUpdater>();
        const auto feature = make_updater_feature(
            updater, {}, {"https://updates.example/appcast/linux.xml", valid_key(), std::nullopt});
        EXPECT_EQ(feature->before_start({c.env, err}), std::nullopt) << c.what;
        // Before start-up only looks for a helper run; the updater isn't asked for anything until
        // the services start.
        EXPECT_TRUE(updater->calls.empty()) << c.what;

        services::ServiceList list;
        feature->add_services(list);
        ASSERT_EQ(list.services().size(), 1U) << c.what;
        EXPECT_EQ(list.services()[0]->name(), "updater");
        list.start_all(services::StartContext{});
        EXPECT_EQ(updater->config.appcast_url, "https://updates.example/appcast/linux.xml") << c.what;
        EXPECT_EQ(updater->config.public_key, valid_key()) << c.what;

        std::vector<services::ReleaseStep> steps;
        feature->add_releases(steps);
        ASSERT_EQ(steps.size(), 1U) << c.what;
        EXPECT_EQ(steps[0].what, "reaping the updater helper");
        // The step is added and run in both cases; the expected calls show that it reaps only for
        // the AppImage.
        steps[0].run();
        EXPECT_EQ(updater->calls, c.calls) << c.what;
    }
}

} // namespace
} // namespace qm::updater
