// The secondary windows and the deck windows: one interface class each over its QML window.
#pragma once

#include "ui/app_bridge.hpp"
#include "ui/callback_slot.hpp"
#include "ui/ui_engine.hpp"
#include "ui/window_host.hpp"
#include "util/result.hpp"
#include "windows/settings_form_holder.hpp"
#include "windows/settings_view.hpp"

#include <QDateTime>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace qm::windows {

// What the window layer does with any window: visibility, size, redraw and the native window's
// move, resize, maximised and full-screen state. Created once at start-up, shown and hidden after.
// Thread-safe: no (UI thread only).
class ProgramWindow : public QObject
{
  public:
    ~ProgramWindow() override;

    ui::WindowHost& host() { return *host_; }
    ui::AppBridge& app_bridge() { return host_->app_bridge(); }
    QQuickWindow* window() const { return host_->window(); }

    // Runs when the user asks to close the window; the window is hidden afterwards.
    ui::CallbackSlot<void()>& close_requested() { return host_->close_requested; }

    void show() { host_->show(); }
    void hide() { host_->hide(); }
    bool is_visible() const { return host_->is_visible(); }
    // Brings the shown window to the front with the keyboard focus; nothing without a native window.
    void raise_window();
    void resize(int width, int height);
    QSize size() const;
    void move_by(int dx, int dy);
    void request_redraw();
    // A window-manager move or edge resize with the pointer; false when the window system refuses.
    bool start_drag();
    bool start_resize(Qt::Edges edges);
    bool is_maximized() const;
    void set_maximized(bool maximized);
    bool is_full_screen() const;
    void set_full_screen(bool full_screen);

    QVariant root_property(const char* name) const { return host_->root_property(name); }
    bool set_root_property(const char* name, const QVariant& value)
    {
        return host_->set_root_property(name, value);
    }

  protected:
    explicit ProgramWindow(std::unique_ptr<ui::WindowHost> host) : host_(std::move(host)) {}

    template <class W>
    friend Result<std::unique_ptr<W>> create_program_window(ui::UiEngine& ui, const char* qml_file,
                                                            bool dark);

    std::unique_ptr<ui::WindowHost> host_;
};

// Connects the QML root signal `signature` of `window` ("name(int,double)") to `handler`, which gets
// the signal's arguments as variants. The relay lives as long as `owner`.
Result<void> relay_root_signal_to(QObject& window, const char* signature, QObject& owner,
                                  std::function<void(const QVariantList&)> handler);

// Raises `slot` with the arguments of the QML root signal `signature` of `owner`'s window, each
// converted to the slot's parameter type. This is how every window's root signals reach C++.
template <class... Args>
Result<void> relay_root_signal(ProgramWindow& owner, const char* signature,
                               ui::CallbackSlot<void(Args...)>& slot)
{
    return relay_root_signal_to(*owner.window(), signature, owner, [&slot](const QVariantList& args) {
        if (args.size() != static_cast<qsizetype>(sizeof...(Args))) {
            return;
        }
        [&]<std::size_t... I>(std::index_sequence<I...>)
        {
            slot.raise(args[static_cast<qsizetype>(I)].template value<std::decay_t<Args>>()...);
        }
        (std::index_sequence_for<Args...>{});
    });
}

// Builds a window from its QML file under Quillmarsh/Windows.
template <class W>
Result<std::unique_ptr<W>> create_program_window(ui::UiEngine& ui, const char* qml_file, bool dark)
{
    const QString path = QStringLiteral("Quillmarsh/Windows/") + QString::fromLatin1(qml_file);
    auto host = ui::WindowHost::create(ui, {ui::ui_qml_url(path), dark});
    if (!host) {
        return Error{host.error()};
    }
    return std::unique_ptr<W>(new W(std::move(host.value())));
}

// A window class's constructor, reachable only through create_program_window. The argument is a type name.
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define QM_PROGRAM_WINDOW_BASICS(Type)                                                                       \
    friend Result<std::unique_ptr<Type>> create_program_window<Type>(ui::UiEngine&, const char*, bool);      \
    explicit Type(std::unique_ptr<ui::WindowHost> host) : ProgramWindow(std::move(host)) {}

// The settings window. What its QML and the program share (names exact):
//   Context property `settings_form` (SettingsFormHolder, settings_form_holder.hpp):
//     `form`: a map keyed by the SettingsForm field names (settings_form.hpp); `hsv` is {h, s, v},
//       `routing` a list of ints, `fps` an int 0-3 (24, 25, 29.97, 30), masks ints (all bits: -1);
//     `pending_changes`, `form_loaded`: flags (Apply clears `pending_changes`);
//     `set_field(name, value)`: one field through the same rule as writing the whole `form`.
//   Root properties the program writes: `app_version`, `room_code` (strings); `interface_labels`,
//     `interface_addresses`, `audio_devices`, `sample_rates`, `buffer_sizes`, `midi_devices` (readable
//     ports: the input choice), `midi_output_devices` (writable ports: the output choice) (lists of
//     strings); `audio_channel_count` (int). The window keeps `current_tab` (int, 0 = Main) itself.
//   Root signal `audio_device_selected(string name)`: the Audio page's device pick.
//   `app_bridge` callbacks the pages raise: `apply_settings()`, `check_for_update()`,
//     `regenerate_room_code()`, `open_link(url)`, `start_midi_learn(target)`, `stop_midi_learn()`.
class SettingsWindow : public ProgramWindow, public SettingsView
{
  public:
    // Builds the window from SettingsWindow.qml with its form holder in the context.
    static Result<std::unique_ptr<SettingsWindow>> create(ui::UiEngine& ui);

    struct Callbacks
    {
        ui::CallbackSlot<void(QString)> audio_device_selected;
    } callbacks;

    SettingsFormHolder& form_holder() { return *holder_; }
    // The QML root signal `audio_device_selected` raises `callbacks.audio_device_selected`.
    Result<void> connect_root_signals();

    bool is_visible() const override { return ProgramWindow::is_visible(); }
    Result<void> show_window() override;
    void raise_window() override { ProgramWindow::raise_window(); }
    void hide_window() override { hide(); }
    SettingsForm form() const override { return holder_->record(); }
    void set_form(const SettingsForm& form) override { holder_->set_record(form); }
    bool form_loaded() const override { return holder_->form_loaded(); }
    void set_form_loaded(bool on) override { holder_->set_form_loaded(on); }
    bool pending_changes() const override { return holder_->pending_changes(); }
    void set_interface_addresses(const std::vector<std::string>& v) override;
    void set_interface_labels(const std::vector<std::string>& v) override;
    void set_audio_devices(const std::vector<std::string>& v) override;
    void set_sample_rates(const std::vector<std::string>& v) override;
    void set_buffer_sizes(const std::vector<std::string>& v) override;
    void set_midi_devices(const std::vector<std::string>& v) override;
    void set_midi_output_devices(const std::vector<std::string>& v) override;
    void set_audio_channel_count(int count) override;
    void set_room_code(const std::string& code) override;
    void set_app_version(const std::string& text) override;
    int current_tab() const override;
    void set_current_tab(int tab) override;

  private:
    QM_PROGRAM_WINDOW_BASICS(SettingsWindow)
    SettingsFormHolder* holder_ = nullptr; // a child of the window's host
};

class MonitorWindow : public ProgramWindow
{
  public:
    struct Callbacks
    {
        ui::CallbackSlot<void()> hide_window;
        ui::CallbackSlot<void(int, int)> move_by;
        ui::CallbackSlot<void()> toggle_static_waveforms;
        ui::CallbackSlot<void()> toggle_full_screen;
        ui::CallbackSlot<void()> toggle_maximized;
        ui::CallbackSlot<void(double)> reset_waveforms;
    } callbacks;
    bool full_screen_flag() const { return root_property("full_screen").toBool(); }
    bool static_waveforms() const { return root_property("static_waveforms").toBool(); }

  private:
    QM_PROGRAM_WINDOW_BASICS(MonitorWindow)
};

class ChatWindow : public ProgramWindow
{
  public:
    struct Callbacks
    {
        ui::CallbackSlot<void(QString)> user_name_edited;
    } callbacks;
    void set_recipients(const QStringList& names) { set_root_property("recipients", names); }
    QStringList recipients() const { return root_property("recipients").toStringList(); }
    void set_user_name(const QString& name) { set_root_property("user_name", name); }
    QString user_name() const { return root_property("user_name").toString(); }

  private:
    QM_PROGRAM_WINDOW_BASICS(ChatWindow)
};

class CueListWindow : public ProgramWindow
{
  public:
    struct Callbacks
    {
        ui::CallbackSlot<void(int, double)> set_cue_beat_position;
        ui::CallbackSlot<void(int, QString)> set_cue_label;
        ui::CallbackSlot<void(int, QString)> set_cue_time_text;
        ui::CallbackSlot<void(int, bool)> set_cue_beat_sync;
        ui::CallbackSlot<void(int)> delete_cue;
        ui::CallbackSlot<void()> import_cuelist;
        ui::CallbackSlot<void()> export_cuelist;
        ui::CallbackSlot<void(int)> edit_cue_script;
        ui::CallbackSlot<void()> clear_cuelist;
    } callbacks;

  private:
    QM_PROGRAM_WINDOW_BASICS(CueListWindow)
};

class SetlistWindow : public ProgramWindow
{
  public:
    struct Callbacks
    {
        ui::CallbackSlot<void()> import_setlist;
        ui::CallbackSlot<void()> add_track;
        ui::CallbackSlot<void()> sort_by_offset;
        ui::CallbackSlot<void(int)> remove_row;
        ui::CallbackSlot<void()> clear_setlist;
    } callbacks;

  private:
    QM_PROGRAM_WINDOW_BASICS(SetlistWindow)
};

class CueWindow : public ProgramWindow
{
  public:
    struct Callbacks
    {
        ui::CallbackSlot<void()> start_drag;
        ui::CallbackSlot<void()> hide_window;
    } callbacks;

  private:
    QM_PROGRAM_WINDOW_BASICS(CueWindow)
};

class TimecodeOverlayWindow : public ProgramWindow
{
  public:
    struct Callbacks
    {
        ui::CallbackSlot<void()> start_drag;
        ui::CallbackSlot<void()> hide_window; // right click
    } callbacks;

  private:
    QM_PROGRAM_WINDOW_BASICS(TimecodeOverlayWindow)
};

class TimecodeBWindow : public ProgramWindow
{
  public:
    struct Callbacks
    {
        ui::CallbackSlot<void(int)> select_deck;
    } callbacks;

  private:
    QM_PROGRAM_WINDOW_BASICS(TimecodeBWindow)
};

class CueEditorWindow : public ProgramWindow
{
  public:
    struct Callbacks
    {
        ui::CallbackSlot<void()> redraw;
        ui::CallbackSlot<double(double)> beat_position_at;
        ui::CallbackSlot<void(int, double, double)> move_cue;
        ui::CallbackSlot<void(int, QString)> rename_cue;
        ui::CallbackSlot<void(int, QString)> set_cue_time_text;
        ui::CallbackSlot<void(int, double)> set_cue_beat_position;
        ui::CallbackSlot<void(int, bool)> set_cue_beat_sync;
        ui::CallbackSlot<void(int)> delete_cue;
        ui::CallbackSlot<void(double)> add_cue;
        ui::CallbackSlot<void(int)> centre_on_cue;
        ui::CallbackSlot<void(int)> edit_cue_script;
        ui::CallbackSlot<void(int)> link_deck;
    } callbacks;

  private:
    QM_PROGRAM_WINDOW_BASICS(CueEditorWindow)
};

class MidiMappingWindow : public ProgramWindow
{
  private:
    QM_PROGRAM_WINDOW_BASICS(MidiMappingWindow)
};

class ControlWindow : public ProgramWindow
{
  public:
    struct Callbacks
    {
        // (command text, viewer deck 1-6 or whatever the panel holds, value)
        ui::CallbackSlot<void(QString, int, int)> deck_command;
    } callbacks;

    // The window's QML raises `deck_command` into `callbacks`.
    Result<void> connect_root_signals();

  private:
    QM_PROGRAM_WINDOW_BASICS(ControlWindow)
};

class ScriptEditorWindow : public ProgramWindow
{
  public:
    struct Callbacks
    {
        ui::CallbackSlot<void(QString)> load_text;
        ui::CallbackSlot<void()> insert_tab;
        ui::CallbackSlot<void(QString)> highlight;
    } callbacks;

  private:
    QM_PROGRAM_WINDOW_BASICS(ScriptEditorWindow)
};

class ActionsWindow : public ProgramWindow
{
  public:
    struct Callbacks
    {
        ui::CallbackSlot<void()> export_track_history;
        ui::CallbackSlot<void()> clear_track_log;
        ui::CallbackSlot<void()> clear_cache;
    } callbacks;
    void set_track_history_range(const QDateTime& start, const QDateTime& end);
    QDateTime track_history_start() const { return root_property("track_history_start").toDateTime(); }
    QDateTime track_history_end() const { return root_property("track_history_end").toDateTime(); }

  private:
    QM_PROGRAM_WINDOW_BASICS(ActionsWindow)
};

class FeedbackWindow : public ProgramWindow
{
  public:
    struct Callbacks
    {
        ui::CallbackSlot<void()> submit;
        ui::CallbackSlot<void()> hide_window;
        ui::CallbackSlot<void()> request_support_download;
    } callbacks;

  private:
    QM_PROGRAM_WINDOW_BASICS(FeedbackWindow)
};

// One viewer deck popped out: a compact deck panel bound to this window's own bridge copy.
class DeckWindow : public ProgramWindow
{
  public:
    struct Callbacks
    {
        ui::CallbackSlot<void()> start_drag;
        ui::CallbackSlot<void()> hide_window;
        ui::CallbackSlot<void(double, double)> resize_to;
        ui::CallbackSlot<void(int)> resize_requested;
    } callbacks;

    int deck_index() const { return root_property("deck_index").toInt(); }
    void set_deck_index(int index) { set_root_property("deck_index", index); }

    // The window's QML raises its four root signals into `callbacks`.
    Result<void> connect_root_signals();

  private:
    QM_PROGRAM_WINDOW_BASICS(DeckWindow)
};

#undef QM_PROGRAM_WINDOW_BASICS

} // namespace qm::windows
