// The settings window over its QML: the form holder in its context, its lists and values as root
// properties, and its root signal relayed to C++.
#include "windows/program_windows.hpp"

#include <QQmlContext>
#include <QQuickWindow>
#include <QStringList>

#include <functional>

namespace qm::windows {

namespace {

// Hosts the settings window's QML with a form holder in its context, writes lists and single
// values to the QML root as properties, and relays the root's device signal to a C++ callback.
// Creating the window does not connect that signal: connect_root_signals is a separate step that
// needs the QML root to exist.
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

Result<std::unique_ptr<SettingsWindow>> SettingsWindow::create(ui::UiEngine& ui)
{
    SettingsFormHolder* holder = nullptr;
    const ui::WindowSpec spec{ui::ui_qml_url(QStringLiteral("Quillmarsh/Windows/SettingsWindow.qml")), true};
    auto host = ui::WindowHost::create(ui, spec, [&holder](QQmlContext& context, QObject& owner) {
        // `owner` becomes the holder's parent and deletes it; `holder` carries the pointer out of
        // the callback so the window can keep it without owning it.
        holder = new SettingsFormHolder(&owner);
        context.setContextProperty(QStringLiteral("settings_form"), holder);
    });
    if (!host) {
        return Error{host.error()};
    }
    std::unique_ptr<SettingsWindow> window(new SettingsWindow(std::move(host.value())));
    window->holder_ = holder;
    return window;
}

Result<void> SettingsWindow::connect_root_signals()
{
    // With no root object there is no signal to connect to, so this is reported as an error before
    // the relay is tried.
    if (window() == nullptr) {
        return Error{"the settings window has no QML root"};
    }
    // The text is a Qt signal signature: name and argument type have to match the signal the QML
    // root declares, and a failed relay is passed on to the caller.
    return relay_root_signal(*this, "audio_device_selected(QString)", callbacks.audio_device_selected);
}

Result<void> SettingsWindow::show_window()
{
    show();
    // Visibility is read back after show() to turn a window that did not appear into an error.
    if (!ProgramWindow::is_visible()) {
        return Error{"the window did not become visible"};
    }
    return {};
}

void SettingsWindow::set_interface_addresses(const std::vector<std::string>& v)
{
    // Strings are converted from UTF-8 into a QStringList, which QML can use as a model; an empty
    // vector gives an empty list and so clears the old choices.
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
    // A value that cannot be read as a number comes back as 0.
    return root_property("current_tab").toInt();
}
void SettingsWindow::set_current_tab(int tab)
{
    set_root_property("current_tab", tab);
}

} // namespace qm::windows
