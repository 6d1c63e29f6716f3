// The settings window over its QML (the form holder and the backend in its context, its lists and values
// as root properties), the program's backend and the window's module.
#include "windows/settings/settings_window.hpp"

#include "controller/settings_window_wiring.hpp"
#include "logging/build_info.hpp"
#include "logging/log.hpp"
#include "windows/windows.hpp"

#include <QPointer>
#include <QQmlContext>
#include <QQuickWindow>
#include <QStringList>

#include <functional>
#include <utility>

namespace qm::windows {

namespace {

// Builds the settings window over its QML and wires it to the program's handlers. QML calls reach
// the backend, which forwards them to the controller functions with a shared handler context;
// values travel the other way as root properties or through the form holder. The module function
// creates the backend first because the QML context needs it, then gives it to the window, and
// last fills in the context's way back to the window.
QStringList string_list(const std::vector<std::string>& values)
{
    QStringList list;
    list.reserve(static_cast<qsizetype>(values.size()));
    for (const std::string& v : values) {
        list.push_back(QString::fromStdString(v));
    }
    return list;
}

} // namespace

Result<std::unique_ptr<SettingsWindow>> SettingsWindow::create(ui::UiEngine& ui,
                                                               SettingsWindowBackend& backend)
{
    // The callback below fills this through a reference to a local, so it has to run before create
    // returns.
    SettingsFormHolder* holder = nullptr;
    const ui::WindowSpec spec{
        ui::ui_qml_url(QStringLiteral("Quillmarsh/Settings/SettingsWindow.qml")), true, {}};
    auto host = ui::WindowHost::create(ui, spec, [&holder, &backend](QQmlContext& context, QObject& owner) {
        // The holder belongs to `owner`; the window keeps a plain pointer to it and must not
        // delete it.
        holder = new SettingsFormHolder(&owner);
        // These two names are the ones SettingsWindowGlobalsAttached looks up, so a rename has to
        // be made in both places.
        context.setContextProperty(QStringLiteral("settings_form"), holder);
        context.setContextProperty(QStringLiteral("settings_backend"), &backend);
    });
    if (!host) {
        return Error{host.error()};
    }
    std::unique_ptr<SettingsWindow> window(new SettingsWindow(std::move(host.value())));
    window->holder_ = holder;
    return window;
}

Result<void> SettingsWindow::show_window()
{
    show();
    // show() gives no result that is used here, so success is judged by whether the window is
    // visible right afterwards.
    if (!ProgramWindow::is_visible()) {
        return Error{"the window did not become visible"};
    }
    return {};
}

void SettingsWindow::set_interface_addresses(const std::vector<std::string>& v)
{
    // The string is the name of a property on the QML root and has to match it exactly; the same
    // holds for the setters below.
    set_root_property("interface_addresses", string_list(v));
}
void SettingsWindow::set_interface_labels(const std::vector<std::string>& v)
{
    set_root_property("interface_labels", string_list(v));
}
void SettingsWindow::set_audio_devices(const std::vector<std::string>& v)
{
    set_root_property("audio_devices", string_list(v));
}
void SettingsWindow::set_sample_rates(const std::vector<std::string>& v)
{
    set_root_property("sample_rates", string_list(v));
}
void SettingsWindow::set_buffer_sizes(const std::vector<std::string>& v)
{
    set_root_property("buffer_sizes", string_list(v));
}
void SettingsWindow::set_midi_devices(const std::vector<std::string>& v)
{
    set_root_property("midi_devices", string_list(v));
}
void SettingsWindow::set_midi_output_devices(const std::vector<std::string>& v)
{
    set_root_property("midi_output_devices", string_list(v));
}
void SettingsWindow::set_audio_channel_count(int count)
{
    set_root_property("audio_channel_count", count);
}
void SettingsWindow::set_room_code(const std::string& code)
{
    set_root_property("room_code", QString::fromStdString(code));
}
void SettingsWindow::set_app_version(const std::string& text)
{
    set_root_property("app_version", QString::fromStdString(text));
}
int SettingsWindow::current_tab() const
{
    // An invalid or non-numeric value converts to 0, which is the Main tab.
    return root_property("current_tab").toInt();
}
void SettingsWindow::set_current_tab(int tab)
{
    set_root_property("current_tab", tab);
}

ProgramSettingsBackend::ProgramSettingsBackend(
    std::shared_ptr<const controller::SettingsHandlerContext> context,
    std::shared_ptr<midi::MidiDevices> midi, UrlOpener& opener,
    std::shared_ptr<const controller::UpdateChecks> updates)
    : context_(std::move(context)), midi_learn_(std::move(midi)), opener_(opener),
      updates_(std::move(updates))
{
}

void ProgramSettingsBackend::apply_settings()
{
    controller::on_apply_settings(*context_);
}

void ProgramSettingsBackend::start_midi_learn(int target)
{
    midi_learn_.on_midi_learn_start(target);
}

void ProgramSettingsBackend::stop_midi_learn()
{
    midi_learn_.on_midi_learn_stop();
}

void ProgramSettingsBackend::audio_device_selected(const QString& name)
{
    controller::on_audio_device_selected(*context_, name.toStdString());
}

void ProgramSettingsBackend::open_link(const QString& url)
{
    std::string text = url.toStdString();
    // The callback holds its own copy of the text, since it may run after this function has
    // returned, and it captures nothing of the backend.
    opener_.open(text, [text](const Result<void>& opened) {
        if (!opened) {
            log::logger()->error("Failed to open URL {}: {}", text, opened.error());
        }
    });
}

void ProgramSettingsBackend::regenerate_room_code()
{
    controller::on_regenerate_room_code(*context_);
}

void ProgramSettingsBackend::check_for_update()
{
    // The checks go from the pointer to the stored function to its answer, so a missing piece
    // counts as updates off. With updates on but no check_interactively, the call returns without
    // a log line.
    if (updates_ && updates_->updates_on && updates_->updates_on()) {
        if (updates_->check_interactively) {
            updates_->check_interactively();
        }
        return;
    }
    log::logger("sparkle::platform")->info("Updates are only available in the release AppImage");
}

namespace {

constexpr std::string_view kName = "settings";

Result<void> create_settings_window(const controller::ProgramContext& program, WindowModuleContext& c)
{
    // One context object is shared by the backend, the close handler and the opener. The backend
    // sees it as const, yet it still picks up `window` and `push_layout`, which are set after the
    // backend is built.
    auto context = std::make_shared<controller::SettingsHandlerContext>(program.settings);
    const auto opener = program.find<UrlOpener>();
    auto backend = std::make_unique<ProgramSettingsBackend>(context, program.find<midi::MidiDevices>(),
                                                            opener ? *opener : desktop_url_opener(),
                                                            program.find<controller::UpdateChecks>());
    // The unique_ptr still owns the backend here, so a failed creation frees it on return.
    auto made = SettingsWindow::create(c.ui, *backend);
    if (!made) {
        return Error{made.error()};
    }
    // The plain pointer stays valid when the unique_ptr is moved into the window list below.
    SettingsWindow* window = made.value().get();
    // From here the window owns the backend as a QObject child. Children are deleted in the
    // QObject destructor, after the SettingsWindow part is gone, so the backend must be released
    // from the unique_ptr to avoid a second delete.
    backend.release()->setParent(window);
    window->set_app_version(std::string(kProgramVersion));
    // The context can outlive the window, because the opener holds it too. The QPointer turns null
    // when the window is destroyed, so `window` then returns null instead of a dangling pointer.
    QPointer<SettingsWindow> weak(window);
    context->window = [weak]() -> SettingsView* { return weak.data(); };
    // The handler keeps a pointer to the set and not a reference to `c`, so it does not depend on
    // how long `c` lives; the set itself must outlive the handler's use.
    WindowSet* set = &c.set;
    context->push_layout = [set](const controller::DeckLayoutValues& values) {
        controller::push_deck_layout(*set, values);
    };
    window->close_requested().set([context] { controller::save_settings_on_close(*context); });
    // This empties `made`, so everything that needs the window is set up before it or uses the
    // plain pointer.
    c.windows.add_window(std::string(kName), std::move(made.value()), std::nullopt);
    c.windows.set_opener(std::string(kName), [context] { controller::show_settings_window(*context); });
    return {};
}

} // namespace

std::shared_ptr<WindowModule> make_settings_window_module(const controller::ProgramContext& program)
{
    // `program` is captured by copy, so the module can create the window after the caller's
    // reference has ended.
    return window_module(std::string(kName),
                         [program](WindowModuleContext& c) { return create_settings_window(program, c); });
}

} // namespace qm::windows
