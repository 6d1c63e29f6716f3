// The main window's interface to the program: its root properties and callbacks, over QML or recorded.
#pragma once

#include "ui/app_bridge.hpp"
#include "ui/callback_slot.hpp"
#include "ui/ui_engine.hpp"
#include "ui/window_globals.hpp"
#include "ui/window_host.hpp"
#include "util/result.hpp"

#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qm::windows {

// The main window's own callbacks (the bridge's are on `app_bridge().callbacks`). Every one but
// `stacked_layout_changed` takes no argument.
struct MainWindowCallbacks
{
    ui::CallbackSlot<void()> export_project;
    ui::CallbackSlot<void()> import_project;
    ui::CallbackSlot<void(bool)> stacked_layout_changed;
    ui::CallbackSlot<void()> toggle_actions;
    ui::CallbackSlot<void()> toggle_chat;
    ui::CallbackSlot<void()> toggle_control;
    ui::CallbackSlot<void()> open_cue_editor;
    ui::CallbackSlot<void()> toggle_cue_list;
    ui::CallbackSlot<void()> toggle_cue_display;
    ui::CallbackSlot<void()> toggle_feedback;
    ui::CallbackSlot<void()> toggle_midi_mapping;
    ui::CallbackSlot<void()> toggle_monitor;
    ui::CallbackSlot<void()> edit_global_script;
    ui::CallbackSlot<void()> toggle_setlist;
    ui::CallbackSlot<void()> open_settings;
    ui::CallbackSlot<void()> toggle_timecode_b;
    ui::CallbackSlot<void()> toggle_timecode_overlay;
};

// What start-up and the handlers use of the main window. Thread-safe: no (UI thread only).
class MainWindowInterface
{
  public:
    virtual ~MainWindowInterface() = default;

    MainWindowCallbacks callbacks;

    virtual ui::AppBridge& app_bridge() = 0;
    virtual ui::UiScale& ui_scale() = 0;

    virtual void set_stacked_layout(bool stacked) = 0;
    virtual bool stacked_layout() const = 0;
    virtual void set_float_on_top(bool on_top) = 0;
    virtual bool float_on_top() const = 0;
    // visible_decks > 4, and that in the stacked layout (the compact header).
    virtual bool more_than_four_decks() const = 0;
    virtual bool wide_stacked() const = 0;
    // Raises `send_mediator_number(0, n)` unless n is above the visible deck count.
    virtual void main_window_select_deck(int n) = 0;

    virtual void show() = 0;
    virtual void hide() = 0;
    virtual bool is_visible() const = 0;
};

// The main window built from MainWindow.qml in its own context.
class MainWindow : public QObject, public MainWindowInterface
{
    Q_OBJECT

  public:
    static Result<std::unique_ptr<MainWindow>> create(ui::UiEngine& ui);
    ~MainWindow() override;

    ui::WindowHost& host() { return *host_; }

    ui::AppBridge& app_bridge() override { return host_->app_bridge(); }
    ui::UiScale& ui_scale() override { return host_->ui_scale(); }
    void set_stacked_layout(bool stacked) override;
    bool stacked_layout() const override;
    void set_float_on_top(bool on_top) override;
    bool float_on_top() const override;
    bool more_than_four_decks() const override;
    bool wide_stacked() const override;
    void main_window_select_deck(int n) override;
    void show() override { host_->show(); }
    void hide() override { host_->hide(); }
    bool is_visible() const override { return host_->is_visible(); }

  private:
    explicit MainWindow(std::unique_ptr<ui::WindowHost> host);
    Result<void> connect_callbacks();

    std::unique_ptr<ui::WindowHost> host_;
};

// A recording stand-in for handler tests: property writes are logged ("stacked_layout=true"),
// the bridge is real, and tests raise `callbacks` themselves.
class FakeMainWindow : public MainWindowInterface
{
  public:
    FakeMainWindow();
    ~FakeMainWindow() override;

    std::vector<std::string> writes;
    int show_count = 0;
    int hide_count = 0;

    ui::AppBridge& app_bridge() override { return *bridge_; }
    ui::UiScale& ui_scale() override { return *scale_; }
    void set_stacked_layout(bool stacked) override;
    bool stacked_layout() const override { return stacked_layout_; }
    void set_float_on_top(bool on_top) override;
    bool float_on_top() const override { return float_on_top_; }
    bool more_than_four_decks() const override;
    bool wide_stacked() const override;
    void main_window_select_deck(int n) override;
    void show() override;
    void hide() override;
    bool is_visible() const override { return visible_; }

  private:
    std::unique_ptr<ui::AppBridge> bridge_;
    std::unique_ptr<ui::UiScale> scale_;
    bool stacked_layout_ = false;
    bool float_on_top_ = false;
    bool visible_ = false;
};

// Relays one QML signal to a C++ function (QML signals have no compile-time type to connect to).
class SignalRelay : public QObject
{
    Q_OBJECT
  public:
    std::function<void()> on_fire;
    std::function<void(bool)> on_fire_bool;

  public slots:
    void fire()
    {
        if (on_fire) {
            on_fire();
        }
    }
    void fire_bool(bool value)
    {
        if (on_fire_bool) {
            on_fire_bool(value);
        }
    }
};

} // namespace qm::windows
