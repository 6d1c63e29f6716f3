// Settings at start-up and the QUILLMARSH_BIND / QUILLMARSH_LAYOUT overrides.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/overrides.hpp"
#include "app/startup.hpp"
#include "app_test_support.hpp"

namespace qm::app {
namespace {

using qm::test::read_text;
using qm::test::ScratchDir;
using qm::test::write_text;

TEST(LoadSettingsAtStart, FirstRunWritesTheFreshRecordPrivatelyAndTheSecondRunReadsItBack)
{
    ScratchDir dir;
    const auto path = dir / "settings.json";
    auto first = load_settings_at_start(path);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, default_settings());
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(read_text(path), serialize_settings(default_settings()));
    struct stat st = {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    Settings changed = default_settings();
    changed.port = 4000;
    ASSERT_TRUE(save_settings(changed, path));
    auto second = load_settings_at_start(path);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->port, 4000);
}

TEST(LoadSettingsAtStart, UnusableFilesAreErrorsAndStayUntouched)
{
    struct Case
    {
        const char* name;
        std::string text;
        const char* error_part;
    };
    const Case cases[] = {
        {"not json", "{ this is not json", "line 1 column 3"},
        {"wrong type", R"({"port": "3650"})", "expected u16"},
        {"empty", "", "EOF while parsing"},
        {"not utf-8", "{\"ip\": \"\xff\xfe\"}", "valid UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const auto path = dir / "settings.json";
        write_text(path, c.text);
        auto loaded = load_settings_at_start(path);
        ASSERT_FALSE(loaded);
        EXPECT_NE(loaded.error().find(c.error_part), std::string::npos) << loaded.error();
        EXPECT_EQ(read_text(path), c.text);
        EXPECT_EQ(dir.names(), std::vector<std::string>{"settings.json"});
    }
}

TEST(LoadSettingsAtStart, AFreshRecordThatCannotBeSavedIsAnError)
{
    ScratchDir dir;
    auto loaded = load_settings_at_start(dir / "missing-folder" / "settings.json");
    ASSERT_FALSE(loaded);
    EXPECT_NE(loaded.error().find("Failed to save settings"), std::string::npos) << loaded.error();
}

TEST(LoadSettingsAtStart, RunsTheMidiMigrationOnAReadRecord)
{
    ScratchDir dir;
    const auto path = dir / "settings.json";
    Settings old = default_settings();
    old.midi_enable_migrated = false;
    old.midi_settings.midi_output_device = "Port 1";
    ASSERT_TRUE(save_settings(old, path));
    auto loaded = load_settings_at_start(path);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->midi_enabled);
    EXPECT_TRUE(loaded->midi_enable_migrated);
}

io::NetInterface iface(const char* name, const char* address, bool broadcast = true)
{
    return {name, boost::asio::ip::make_address_v4(address), std::nullopt, broadcast};
}

TEST(ListIpv4Interfaces, KeepsBroadcastInterfacesInSystemOrder)
{
    io::FixedInterfaces interfaces({iface("lo", "127.0.0.1", false), iface("eth0", "192.168.1.7"),
                                    iface("tun0", "10.8.0.2", false), iface("eth1", "10.0.0.9")});
    const std::vector<io::InterfaceEntry> expected{{"192.168.1.7", "eth0"}, {"10.0.0.9", "eth1"}};
    EXPECT_EQ(io::list_ipv4_interfaces(interfaces), expected);
}

struct BindCase
{
    const char* name;
    std::optional<std::string> value; // QUILLMARSH_BIND
    std::vector<io::NetInterface> interfaces;
    Settings before;
    // Expected afterwards:
    std::string ip;
    std::uint8_t feed_mode;
    bool audio_output;
    bool saved;
    std::vector<std::string> log_lines; // in order, the message part
};

Settings with(std::function<void(Settings&)> change)
{
    Settings s = default_settings();
    change(s);
    return s;
}

TEST(ApplyBindOverride, Table)
{
    const auto lan = std::vector<io::NetInterface>{iface("lo", "127.0.0.1"), iface("eth1", "169.254.10.20"),
                                                   iface("eth0", "192.168.1.7")};
    const auto local_only =
        std::vector<io::NetInterface>{iface("lo", "127.0.0.1"), iface("eth1", "169.254.10.20")};
    const auto settled = with([](Settings& s) {
        s.ip = "192.168.1.7";
        s.multicast_mode = 1;
        s.multicast = true;
        s.audio_output_enabled = false;
    });
    const BindCase cases[] = {
        {"unset", std::nullopt, lan, default_settings(), "127.0.0.1", 2, true, false, {}},
        {"auto picks the first routable address",
         "auto",
         lan,
         default_settings(),
         "192.168.1.7",
         1,
         false,
         true,
         {"INFO QuillmarshViewer3: QUILLMARSH_BIND=auto: listening on 192.168.1.7"}},
        {"auto with everything already so", "auto", lan, settled, "192.168.1.7", 1, false, false, {}},
        {"auto without a routable address keeps ip but saves the mode",
         "auto",
         local_only,
         default_settings(),
         "127.0.0.1",
         1,
         false,
         true,
         {"WARN QuillmarshViewer3: QUILLMARSH_BIND=auto: no routable interface up yet, keeping 127.0.0.1"}},
        {"auto skips interfaces without the broadcast flag",
         "auto",
         {iface("tun0", "10.8.0.2", false), iface("eth0", "192.168.5.5")},
         settled,
         "192.168.5.5",
         1,
         false,
         true,
         {"INFO QuillmarshViewer3: QUILLMARSH_BIND=auto: listening on 192.168.5.5"}},
        {"auto with feed mode from the old multicast flag",
         "auto",
         lan,
         with([](Settings& s) {
             s.ip = "192.168.1.7";
             s.multicast_mode.reset();
             s.multicast = true;
             s.audio_output_enabled = false;
         }),
         "192.168.1.7",
         1,
         false,
         false,
         {}},
        {"an address",
         "10.0.0.5",
         lan,
         default_settings(),
         "10.0.0.5",
         2,
         true,
         true,
         {"INFO QuillmarshViewer3: QUILLMARSH_BIND=10.0.0.5: listening on 10.0.0.5"}},
        {"any text, unchecked",
         "AUTO",
         lan,
         default_settings(),
         "AUTO",
         2,
         true,
         true,
         {"INFO QuillmarshViewer3: QUILLMARSH_BIND=AUTO: listening on AUTO"}},
        {"the same address again", "127.0.0.1", lan, default_settings(), "127.0.0.1", 2, true, false, {}},
        {"not UTF-8 is ignored",
         std::string("\xff"),
         lan,
         default_settings(),
         "127.0.0.1",
         2,
         true,
         false,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogLines log;
        ASSERT_TRUE(log.installed());
        ScratchDir dir;
        const auto path = dir / "settings.json";
        MapEnvironment env;
        if (c.value) {
            env.set("QUILLMARSH_BIND", *c.value);
        }
        io::FixedInterfaces interfaces(c.interfaces);
        Settings s = c.before;
        apply_bind_override(s, path, env, interfaces);
        EXPECT_EQ(s.ip, c.ip);
        EXPECT_EQ(feed_mode(s), c.feed_mode);
        EXPECT_EQ(s.audio_output_enabled, c.audio_output);
        ASSERT_EQ(std::filesystem::exists(path), c.saved);
        if (c.saved) {
            auto stored = deserialize_settings(read_text(path));
            ASSERT_TRUE(stored);
            EXPECT_EQ(*stored, s);
        }
        EXPECT_EQ(log.messages(), c.log_lines);
    }
}

TEST(ApplyBindOverride, AFailedSaveIsLoggedAndTheChangeStaysInUse)
{
    test::LogLines log;
    ScratchDir dir;
    MapEnvironment env{{"QUILLMARSH_BIND", "10.1.2.3"}};
    Settings s = default_settings();
    apply_bind_override(s, dir / "no-folder" / "settings.json", env, io::FixedInterfaces({}));
    EXPECT_EQ(s.ip, "10.1.2.3");
    EXPECT_EQ(log.matching("ERROR QuillmarshViewer3: Failed to save settings after QUILLMARSH_BIND to " +
                           (dir / "no-folder" / "settings.json").string() + ": ")
                  .size(),
              1u);
}

TEST(ApplyLayoutOverride, Table)
{
    struct Case
    {
        std::optional<std::string> value;
        bool before;
        bool after;
        bool saved;
        bool warned;
    };
    const Case cases[] = {
        {std::nullopt, false, false, false, false},
        {"stacked", false, true, true, false},
        {"stacked", true, true, false, false},
        {"grid", true, false, true, false},
        {"grid", false, false, false, false},
        {"Grid", true, true, false, true},
        {"", false, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or("<unset>") + (c.before ? " from stacked" : " from grid"));
        test::LogLines log;
        ScratchDir dir;
        const auto path = dir / "settings.json";
        MapEnvironment env;
        if (c.value) {
            env.set("QUILLMARSH_LAYOUT", *c.value);
        }
        Settings s = default_settings();
        s.stacked_layout = c.before;
        apply_layout_override(s, path, env);
        EXPECT_EQ(s.stacked_layout, c.after);
        EXPECT_EQ(std::filesystem::exists(path), c.saved);
        const auto warnings = log.matching("WARN QuillmarshViewer3: QUILLMARSH_LAYOUT=");
        EXPECT_EQ(warnings.size(), c.warned ? 1u : 0u);
        if (c.warned) {
            EXPECT_NE(warnings[0].find("QUILLMARSH_LAYOUT=" + *c.value + ": expected 'stacked' or 'grid'"),
                      std::string::npos);
        }
    }
}

TEST(ConfigPaths, WithAndWithoutAConfigurationFolder)
{
    ConfigEnvironment env;
    env.get_env = [](const char* name) -> std::optional<std::string> {
        return std::string(name) == "XDG_CONFIG_HOME" ? std::optional<std::string>("/cfg") : std::nullopt;
    };
    env.password_home = [] { return std::optional<std::string>(); };
    auto paths = compute_config_paths(env);
    EXPECT_EQ(paths.settings_json, "/cfg/QuillmarshViewerPro/settings.json");
    EXPECT_EQ(paths.project_ods, "/cfg/QuillmarshViewerPro/project.ods");
    EXPECT_EQ(paths.state_json, "/cfg/QuillmarshViewerPro/state.json");
    EXPECT_EQ(paths.midi_mapping, std::filesystem::path("/cfg/QuillmarshViewerPro/midi_mapping.json"));
    EXPECT_EQ(paths.panic_log, "/cfg/QuillmarshViewerPro/logs/panic.log");
    EXPECT_EQ(build_project_ods_path(env), "/cfg/QuillmarshViewerPro/project.ods");

    env.get_env = [](const char*) { return std::optional<std::string>(); };
    paths = compute_config_paths(env);
    EXPECT_FALSE(paths.config_dir);
    EXPECT_EQ(paths.settings_json, "settings.json");
    EXPECT_EQ(paths.project_ods, "project.ods");
    EXPECT_EQ(paths.state_json, "state.json");
    EXPECT_FALSE(paths.midi_mapping);
    EXPECT_EQ(paths.logs_dir, "logs");
}

TEST(ConfigPaths, StartUpCreatesTheFolders)
{
    ScratchDir dir;
    ConfigEnvironment env;
    const std::string root = dir.path().string();
    env.get_env = [root](const char* name) -> std::optional<std::string> {
        return std::string(name) == "XDG_CONFIG_HOME" ? std::optional<std::string>(root) : std::nullopt;
    };
    env.password_home = [] { return std::optional<std::string>(); };
    create_config_folders(compute_config_paths(env));
    create_config_folders(compute_config_paths(env)); // existing folders are fine
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "QuillmarshViewerPro")) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"backups", "cache", "logs", "scripts"}));
}

} // namespace
} // namespace qm::app
