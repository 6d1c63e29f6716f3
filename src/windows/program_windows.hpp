// Any window of the program over its QML, and the deck window's class.
#pragma once

#include "ui/app_bridge.hpp"
#include "ui/callback_slot.hpp"
#include "ui/ui_engine.hpp"
#include "ui/window_host.hpp"
#include "util/result.hpp"

#include <QDateTime>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace qm::windows {

class ProgramWindow;

// Builds a window from its QML file: "<Name>.qml", the root of the window module's own QML module
// Quillmarsh.<Name> (qrc:/qm/qml/Quillmarsh/<Name>/<Name>.qml), or a path under Quillmarsh/ such as
// "TimecodeWindows/TimecodeBWindow.qml"; its root's required properties (a window module's backend object)
// set as it is created, its own context objects added first.
template <class W = ProgramWindow>
Result<std::unique_ptr<W>> create_program_window(ui::UiEngine& ui, const char* qml_file, bool dark,
                                                 QVariantMap initial_properties = {},
                                                 const ui::PrepareContext& prepare_context = {});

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
    // A move with the pointer; a refusal is logged at debug level with `message` ("... {}").
    void start_drag_or_log(const char* message);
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
    friend Result<std::unique_ptr<W>> create_program_window(ui::UiEngine& ui, const char* qml_file, bool dark,
                                                            QVariantMap initial_properties,
                                                            const ui::PrepareContext& prepare_context);

    std::unique_ptr<ui::WindowHost> host_;
};

template <class W>
Result<std::unique_ptr<W>> create_program_window(ui::UiEngine& ui, const char* qml_file, bool dark,
                                                 QVariantMap initial_properties,
                                                 const ui::PrepareContext& prepare_context)
{
    const QString file = QString::fromLatin1(qml_file);
    const QString path = QStringLiteral("Quillmarsh/") +
                         (file.contains(QLatin1Char('/')) ? file : file.chopped(4) + QLatin1Char('/') + file);
    auto host = ui::WindowHost::create(ui, {ui::ui_qml_url(path), dark, std::move(initial_properties)},
                                       prepare_context);
    if (!host) {
        return Error{host.error()};
    }
    return std::unique_ptr<W>(new W(std::move(host.value())));
}

// A window class's constructor, reachable only through create_program_window (the window modules' classes
// use it too). The argument is a type name.
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define QM_PROGRAM_WINDOW_BASICS(Type)                                                                       \
    friend Result<std::unique_ptr<Type>> create_program_window<Type>(                                        \
        ui::UiEngine&, const char*, bool, QVariantMap, const ui::PrepareContext&);                           \
    explicit Type(std::unique_ptr<ui::WindowHost> host) : ProgramWindow(std::move(host)) {}

// One viewer deck popped out: a compact deck panel bound to this window's own bridge copy; its own
// actions (move, hide, resize) go to the deck windows' backend object.
class DeckWindow : public ProgramWindow
{
  public:
    int deck_index() const { return root_property("deck_index").toInt(); }
    void set_deck_index(int index) { set_root_property("deck_index", index); }

  private:
    QM_PROGRAM_WINDOW_BASICS(DeckWindow)
};

} // namespace qm::windows
