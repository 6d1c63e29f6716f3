// The settings window's form holder (map form, compare-and-notify, pending rule) and the window's
// interface over its QML: context properties, root properties and the backend's device pick.
#include "windows/settings/settings_window.hpp"

#include "services/ui_side.hpp"
#include "support/eventually.hpp"
#include "support/files.hpp"
#include "support/log_capture.hpp"
#include "support/ui_engine_suite.hpp"
#include "updater/updater_feature.hpp"

#include <QQmlExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>

namespace qm::windows {
namespace {

// These tests follow the settings form from its plain record, through the map that QML reads and
// writes, to the holder that announces changes, and on to the window that exposes the holder to
// its pages. The first form a holder receives counts as the program's fill; a later difference
// counts as the user's edit and sets pending_changes. The last tests leave the form and check the
// program's backend: links handed to an external launcher, and update checks provided by the
// updater's UI side. Launchers and log lines finish in their own time, so those results are waited
// for.
TEST(SettingsFormMap, KeysAreTheFieldNamesAndValuesComeBack)
{
    SettingsForm form;
    form.port = "3650";
    form.ip_index = -1;
    form.fps = FrameRate::kFrameRate29;
    form.hsv = Hsv{0.5f, 0.25f, 1.0f};
    form.routing = {1, 0, -3};
    form.ltc_channel_mask = -1;
    form.fuzzy_threshold = 0.75f;
    form.two_decks_mode = true;
    const QVariantMap map = settings_form_to_map(form);
    // Equal sizes together with the name check below mean the map has a key for each field and
    // none besides.
    EXPECT_EQ(static_cast<std::size_t>(map.size()), settings_form_fields().size());
    for (const auto& field : settings_form_fields()) {
        EXPECT_TRUE(map.contains(QString::fromLatin1(field.name.data(), qsizetype(field.name.size()))))
            << field.name;
    }
    // The frame rate crosses to QML as the enum's number: kFrameRate29 is 2.
    EXPECT_EQ(map.value("fps").toInt(), 2);
    // 0.25 has an exact binary form, so the step from float to double loses nothing and plain
    // equality works.
    EXPECT_EQ(map.value("hsv").toMap().value("s").toDouble(), 0.25);
    EXPECT_EQ(map.value("routing").toList().size(), 3);
    // The base is a default form, so the values set above can only have come back out of the map.
    EXPECT_EQ(settings_form_from_map(map, SettingsForm{}), form);

    // QML numbers arrive as doubles; a mask with all bits set may arrive as 4294967295.
    const SettingsForm edited = settings_form_from_map(
        {{"ltc_b_channel_mask", 4294967295.0}, {"deck_count", 6.0}, {"fps", 7}, {"unknown", 1}}, form);
    // 4294967295 is 2^32 - 1, the same 32 bits as -1 in a signed field. A conversion that clamped
    // to the signed maximum would give 2147483647 and lose the top bit.
    EXPECT_EQ(edited.ltc_b_channel_mask, -1);
    EXPECT_EQ(edited.deck_count, 6);
    // An unknown key is ignored in the same way, without spoiling the valid edits beside it.
    EXPECT_EQ(edited.fps, FrameRate::kFrameRate29); // out of range: unchanged
}

// The signal count tells the story: 1 after the fill, still 1 after two writes of equal values, 2
// after the port becomes 4000. Only that last step makes changes pending.
TEST(SettingsFormHolder, EqualWritesAreSilentAndTheFirstChangeIsTheFill)
{
    SettingsFormHolder holder;
    QSignalSpy form_changes(&holder, &SettingsFormHolder::form_changed);
    QSignalSpy pending_changes(&holder, &SettingsFormHolder::pending_changes_changed);

    SettingsForm fill;
    fill.port = "3650";
    holder.set_record(fill); // the program's fill
    EXPECT_EQ(form_changes.count(), 1);
    EXPECT_TRUE(holder.form_loaded());
    EXPECT_FALSE(holder.pending_changes());

    // The form goes out as a map and comes back as one, so the round trip must compare equal to
    // the stored record or a mere write-back would look like an edit.
    holder.set_form(holder.form()); // written back unchanged
    holder.set_field("port", QStringLiteral("3650"));
    EXPECT_EQ(form_changes.count(), 1);
    EXPECT_FALSE(holder.pending_changes());

    holder.set_field("port", QStringLiteral("4000")); // the user's edit
    EXPECT_EQ(form_changes.count(), 2);
    EXPECT_TRUE(holder.pending_changes());
    EXPECT_EQ(pending_changes.count(), 1);
    EXPECT_EQ(holder.record().port, "4000");
    EXPECT_EQ(holder.form().value("port").toString(), QStringLiteral("4000"));
}

// NaN is not equal even to itself, so a compare-before-notify check sees a difference each time.
// Two field writes and one write of the whole form therefore give three signals.
TEST(SettingsFormHolder, ANotANumberAlwaysNotifies)
{
    SettingsFormHolder holder;
    QSignalSpy form_changes(&holder, &SettingsFormHolder::form_changed);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    holder.set_field("timecode_gain", nan);
    holder.set_field("timecode_gain", nan);
    holder.set_form(holder.form());
    EXPECT_EQ(form_changes.count(), 3);
    // EXPECT_EQ against nan would fail even when the stored value is right.
    EXPECT_TRUE(std::isnan(holder.record().timecode_gain));
}

// Keeps the Audio page's device picks.
class RecordingSettingsBackend final : public SettingsWindowBackend
{
  public:
    // Picks are appended rather than overwritten, so a pick relayed twice would show as two
    // entries.
    void audio_device_selected(const QString& name) override { picked.push_back(name); }
    std::vector<QString> picked;
};

// Each test gets its own window on the suite's QML engine, with a recording backend behind it.
class SettingsWindowTest : public qm::test::UiEngineSuite
{
  protected:
    void SetUp() override
    {
        auto created = SettingsWindow::create(engine(), backend_);
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use window_
        // without checking it for null.
        ASSERT_TRUE(created) << created.error();
        window_ = std::move(created.value());
    }

    // Runs a script as the window's own QML would: the context supplies names such as
    // settings_form, and the root object as scope lets bare names such as room_code resolve to its
    // properties. A script error fails the test but still returns, with an invalid value.
    QVariant evaluate(const QString& script)
    {
        QQmlExpression expression(window_->host().context(), window_->window(), script);
        const QVariant result = expression.evaluate();
        EXPECT_FALSE(expression.hasError()) << expression.error().toString().toStdString();
        return result;
    }

    // Declared before the window that uses it: members are destroyed in reverse order, so the
    // window goes first.
    RecordingSettingsBackend backend_;
    std::unique_ptr<SettingsWindow> window_;
};

TEST_F(SettingsWindowTest, QmlEditsTheFormThroughItsContextProperty)
{
    SettingsForm fill;
    fill.port = "3650";
    fill.hsv = Hsv{0.0f, 1.0f, 1.0f};
    // With the loaded mark cleared, the next form counts as a fill, which is why no changes are
    // pending afterwards.
    window_->set_form_loaded(false);
    window_->set_form(fill);
    EXPECT_EQ(evaluate("settings_form.form.port").toString(), QStringLiteral("3650"));
    EXPECT_EQ(evaluate("settings_form.form.hsv.v").toDouble(), 1.0);
    EXPECT_FALSE(window_->pending_changes());

    // The pages' pattern: read the whole record, change one field, write it back.
    evaluate("(function() { var f = settings_form.form; f.port = '5000'; f.hsv = {h: 0.5, s: 1, v: 1};"
             " f.routing = [1, 2]; settings_form.form = f; })()");
    // The script's values arrive in the record's own types: text for the port, a float for the
    // hue, and the JavaScript array as 32-bit integers.
    EXPECT_EQ(window_->form().port, "5000");
    EXPECT_EQ(window_->form().hsv.h, 0.5f);
    EXPECT_EQ(window_->form().routing, (std::vector<std::int32_t>{1, 2}));
    EXPECT_TRUE(window_->pending_changes());
    // The flag can be written from QML as well, so a page can clear it without replacing the form.
    evaluate("settings_form.pending_changes = false");
    EXPECT_FALSE(window_->pending_changes());
}

TEST_F(SettingsWindowTest, ListsAndValuesLandOnTheRootAndThePickIsRelayed)
{
    window_->set_interface_labels({"192.168.1.20 (eth0)"});
    window_->set_interface_addresses({"192.168.1.20"});
    window_->set_audio_devices({"default"});
    window_->set_sample_rates({"44100"});
    window_->set_buffer_sizes({"512"});
    window_->set_midi_devices({"In:0"});
    window_->set_midi_output_devices({"Out:0"});
    window_->set_audio_channel_count(8);
    window_->set_room_code("q2wx5k3m");
    window_->set_app_version("4.0.10");
    window_->set_current_tab(6);
    EXPECT_EQ(window_->root_property("interface_labels").toStringList(), QStringList{"192.168.1.20 (eth0)"});
    EXPECT_EQ(window_->root_property("midi_output_devices").toStringList(), QStringList{"Out:0"});
    // Reading by bare name shows that the page's bindings see the value, beyond the C++ getter
    // returning it.
    EXPECT_EQ(evaluate("audio_channel_count").toInt(), 8);
    EXPECT_EQ(evaluate("room_code + ' ' + app_version").toString(), QStringLiteral("q2wx5k3m 4.0.10"));
    EXPECT_EQ(window_->current_tab(), 6);

    // The Audio page's pick, raised by the tabs, goes to the window's backend
    // (SettingsWindowGlobals.backend).
    QObject* layout = window_->host().find(QStringLiteral("window_layout"));
    ASSERT_NE(layout, nullptr);
    QObject* tabs = nullptr;
    // The tabs object is recognised by the signal it declares, not by an object name.
    // indexOfSignal gives -1 for objects without it, and the search covers nested children as
    // well.
    for (QObject* child : layout->findChildren<QObject*>()) {
        if (child->metaObject()->indexOfSignal("audio_device_selected(QString)") >= 0) {
            tabs = child;
            break;
        }
    }
    ASSERT_NE(tabs, nullptr);
    // Invoking a signal by name emits it, so this follows the relay from the tabs to the backend
    // without a mouse click.
    ASSERT_TRUE(QMetaObject::invokeMethod(tabs, "audio_device_selected",
                                          Q_ARG(QString, QStringLiteral("hw:Loop (Alsa)"))));
    EXPECT_EQ(backend_.picked, std::vector<QString>{QStringLiteral("hw:Loop (Alsa)")});
}

// The pages' links go to the opener; what fails is logged with the address and the opener's reason.
TEST(ProgramSettingsBackend, LinksGoToTheOpenerAndFailuresAreLogged)
{
    qm::test::TempDir dir;
    // Writes a small shell script that appends each argument it receives as a line to the file
    // "opened", then exits with the given status. The arguments are recorded before the exit, so a
    // failing launcher leaves its trace too.
    const auto launcher = [&dir](const std::string& name, int status) {
        const auto path = dir.path() / name;
        qm::test::write_text(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" +
                                       (dir.path() / "opened").string() + "'\nexit " +
                                       std::to_string(status) + "\n");
        // The script needs its execute permission before it can be started as a program.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path.string();
    };
    UrlOpener working({{launcher("open-ok", 0)}});
    UrlOpener failing({{launcher("open-fails", 4)}});
    // The failure message names the launcher by its full path, so the expected text is built from
    // the same path.
    const std::string bad = (dir.path() / "open-fails").string();
    struct Case
    {
        UrlOpener* opener;
        QString url;
        std::string logged; // empty: nothing
    };
    const Case cases[] = {
        {&working, QStringLiteral("https://localhost:8443"), ""},
        {&failing, QStringLiteral("https://x.test/"),
         "error Failed to open URL https://x.test/: Launcher " + bad + " https://x.test/ failed with 4"},
        {&working, QStringLiteral("file:///etc/passwd"),
         "error Failed to open URL file:///etc/passwd: only http and https links are opened"},
    };
    // Capturing starts before the first link is opened and spans the whole loop, so the error
    // total at the end covers the three cases.
    qm::test::LogCapture log({qm::log::logger()});
    for (const Case& c : cases) {
        ProgramSettingsBackend backend(std::make_shared<controller::SettingsHandlerContext>(), nullptr,
                                       *c.opener);
        backend.open_link(c.url);
        if (!c.logged.empty()) {
            // The launcher's exit status is known only after it has run, so the message may come
            // after open_link has returned.
            EXPECT_TRUE(qm::test::eventually([&] { return log.count(c.logged) == 1; })) << c.logged;
        }
    }
    // Each case that started a launcher gave it the address as its one argument; the refused one started
    // none.
    const auto opened = [&dir] { return qm::test::read_text(dir.path() / "opened"); };
    // The first address with its newline is 23 characters and the second 16, together 39. Waiting
    // for that size lets both scripts finish writing, and text from the refused link would make
    // the file longer.
    EXPECT_TRUE(qm::test::eventually([&] { return opened().size() == 39; })) << opened();
    EXPECT_EQ(qm::test::count_of(opened(), "https://localhost:8443\n"), 1u);
    EXPECT_EQ(qm::test::count_of(opened(), "https://x.test/\n"), 1u);
    // One error from the failing launcher and one from the refused file link; the link that opened
    // adds none.
    EXPECT_EQ(log.count_starting("error"), 2u);
}

// The updater's fake: the state it reads and the checks it is asked for.
class CheckCountingUpdater final : public updater::Updater
{
  public:
    void update_config(const std::function<void(updater::UpdaterConfig&)>& change) override
    {
        // The change runs at once on the fake's own configuration, so the feature's settings take
        // effect without a real updater.
        change(config);
    }
    Result<std::string> parse_update_public_key(std::string_view) override { return std::string(32, 'k'); }
    std::optional<std::string> read_updater_state(std::string_view, std::string_view) override
    {
        return last_check;
    }
    // Keeps the kind of each check in order: false for one started in the background, true for one
    // the user asked for.
    void check_for_updates(bool interactive) override { checks.push_back(interactive); }
    int run_updater_helper(const updater::HelperRun&) override { return 1; }
    void reap_updater_helper() override {}

    updater::UpdaterConfig config;
    std::optional<std::string> last_check;
    std::vector<bool> checks;
};

// Check For Update through the update checks the updater's UI side provides: outside an AppImage only
// the line that says why; in one, an interactive check, also when start-up found the last check too
// recent to start one of its own.
TEST(ProgramSettingsBackend, CheckForUpdateStartsAnInteractiveCheckOnlyInAnAppImage)
{
    // The stored state is text holding seconds since the epoch, here 3600 less than now.
    const auto an_hour_ago = std::to_string(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count() -
        3600);
    struct Case
    {
        const char* what;
        MapEnvironment env;
        std::optional<std::string> last_check;
        std::vector<bool> checks; // start-up's, then the button's
        // How often the button must log that updates are unavailable: once outside an AppImage,
        // not at all inside one.
        std::size_t off_lines;
    };
    const Case cases[] = {
        {"not an AppImage", {}, std::nullopt, {}, 1},
        {"an AppImage never checked", {{"APPIMAGE", "/opt/qm.AppImage"}}, std::nullopt, {false, true}, 0},
        {"an AppImage checked an hour ago", {{"APPIMAGE", "/opt/qm.AppImage"}}, an_hour_ago, {true}, 0},
    };
    for (const Case& c : cases) {
        // A new fake for each case, so checks recorded in one cannot be counted in the next.
        auto updater = std::make_shared<CheckCountingUpdater>();
        updater->last_check = c.last_check;
        const auto feature = updater::make_updater_feature(updater);
        std::ostringstream err;
        // The case's environment enters here, and with it whether APPIMAGE is set. An empty result
        // means that the feature found no reason to stop the start.
        ASSERT_EQ(feature->before_start({c.env, err}), std::nullopt) << c.what;
        services::ServiceList list;
        feature->add_services(list);
        list.start_all(services::StartContext{});

        services::ProvidedObjects objects;
        services::UiRoutes routes;
        services::FeatureContext program;
        std::vector<std::function<void()>> stops;
        std::vector<std::function<void()>> set_ups;
        services::UiSideContext ui_side{program, objects, routes, stops, set_ups};
        // This puts the UpdateChecks object into objects, so it has to run before the lookup on
        // the next line.
        feature->start_ui(ui_side);
        const auto checks = objects.find<controller::UpdateChecks>();
        ASSERT_NE(checks, nullptr) << c.what;

        // Opened after start-up, so only what the button logs is counted.
        qm::test::LogCapture log({qm::log::logger("sparkle::platform")});
        ProgramSettingsBackend backend(std::make_shared<controller::SettingsHandlerContext>(), nullptr,
                                       desktop_url_opener(), checks);
        // Called by name, as QML would call it; the result is false if the method were not exposed
        // to QML.
        EXPECT_TRUE(QMetaObject::invokeMethod(&backend, "check_for_update")) << c.what;
        // With no earlier check on record, start-up makes its own background check and the button
        // adds an interactive one: {false, true}. With a check an hour old, start-up makes none
        // and only the button's remains: {true}.
        EXPECT_EQ(updater->checks, c.checks) << c.what;
        EXPECT_EQ(log.count("info Updates are only available in the release AppImage"), c.off_lines)
            << c.what;
        EXPECT_EQ(log.count_starting(""), c.off_lines) << c.what;
    }
    // Without update checks provided, updates are off.
    qm::test::LogCapture log({qm::log::logger("sparkle::platform")});
    // The opener and the update checks are left to their defaults here, and the call must end in
    // the same log line as outside an AppImage.
    ProgramSettingsBackend backend(std::make_shared<controller::SettingsHandlerContext>(), nullptr);
    backend.check_for_update();
    EXPECT_EQ(log.count("info Updates are only available in the release AppImage"), 1u);
}

} // namespace
} // namespace qm::windows
