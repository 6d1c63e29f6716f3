// The controller's window directory over the program's windows, and its callback and mediator routing.
#include "controller/program_handlers.hpp"

#include "controller/list_file_actions.hpp"
#include "project/track_logger.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QQuickWindow>
#include <QThread>

namespace qm::controller {

namespace {

// Gives the controller the program's windows without owning them, and carries window callbacks
// back to the deck handlers. Each lookup passes through a check that yields null for a missing
// window or a call from a thread other than the window's, so callers need only test for null.
// Windows with a bridge are wrapped once, when the directory is built, while the main, Timecode B,
// setlist and script editor windows are fetched from the set at each call. Work from other threads
// reaches the UI through the poster instead.
template <class W> W* on_ui_thread(W* window)
{
    if (window == nullptr || QThread::currentThread() != window->thread()) {
        return nullptr;
    }
    return window;
}

} // namespace

// Presents one program window as a BridgeWindow. Apart from get(), the methods use the window
// pointer without testing it, so they rely on the directory handing out a Ref only after get() has
// given a window. A caller should ask the directory again rather than keep the pointer.
class WindowSetDirectory::Ref final : public BridgeWindow
{
  public:
    explicit Ref(windows::ProgramWindow* window) : window_(window) {}
    windows::ProgramWindow* get() const { return on_ui_thread(window_.data()); }

    ui::AppBridge& app_bridge() override { return window_->app_bridge(); }
    bool is_visible() const override { return window_->is_visible(); }
    Result<void> show() override
    {
        window_->show();
        // The show call itself reports no result, so visibility afterwards decides between success
        // and an error.
        if (!window_->is_visible()) {
            return make_error("the window system did not show the window");
        }
        return {};
    }
    void focus() override { window_->raise_window(); }
    void request_redraw() override { window_->request_redraw(); }
    void fit_to_content(int margin) override
    {
        const int width = qRound(window_->root_property("preferred_view_width").toDouble());
        const int height = qRound(window_->root_property("preferred_view_height").toDouble());
        // A preferred size that reads as zero leaves the window as it is.
        if (width > 0 && height > 0) {
            const QSize minimum = window_->window() != nullptr ? window_->window()->minimumSize() : QSize();
            // The margin is added once to each side length, then each is raised to the window's
            // minimum. A preferred 300.6 by 200 with margin 10 becomes 311 by 210, and a minimum
            // of 400 by 150 turns that into 400 by 210. Without a window the empty QSize is
            // negative and changes nothing.
            const QSize size = QSize(width + margin, height + margin).expandedTo(minimum);
            window_->resize(size.width(), size.height());
        }
    }

  private:
    // Becomes null by itself when the window is destroyed, so get() then gives null instead of a
    // dangling pointer.
    QPointer<windows::ProgramWindow> window_;
};

WindowSetDirectory::WindowSetDirectory(windows::WindowSet& set) : set_(set)
{
    // The windows must already be in the set: each Ref keeps the pointer it gets here, so one
    // created later would stay unseen.
    monitor_ = std::make_unique<Ref>(set.find("monitor"));
    for (std::size_t i = 0; i < decks_.size(); ++i) {
        decks_[i] = std::make_unique<Ref>(set.decks[i].get());
    }
    cue_ = std::make_unique<Ref>(set.find("cue"));
    overlay_ = std::make_unique<Ref>(set.find("timecode overlay"));
}

// Defined here because destroying the unique_ptr members needs the complete Ref, which the header
// only declares.
WindowSetDirectory::~WindowSetDirectory() = default;

windows::MainWindowInterface* WindowSetDirectory::main_window()
{
    return on_ui_thread(set_.main.get());
}

void WindowSetDirectory::request_main_redraw()
{
    if (windows::MainWindow* main = on_ui_thread(set_.main.get())) {
        if (QQuickWindow* window = main->host().window()) {
            window->update();
        }
    }
}

BridgeWindow* WindowSetDirectory::monitor_window()
{
    return monitor_->get() != nullptr ? monitor_.get() : nullptr;
}

BridgeWindow* WindowSetDirectory::deck_window(std::size_t index)
{
    // The index counts from 0, so 5 is the last deck and 6 gives null.
    if (index >= decks_.size()) {
        return nullptr;
    }
    return decks_[index]->get() != nullptr ? decks_[index].get() : nullptr;
}

BridgeWindow* WindowSetDirectory::cue_window()
{
    return cue_->get() != nullptr ? cue_.get() : nullptr;
}

BridgeWindow* WindowSetDirectory::timecode_overlay_window()
{
    return overlay_->get() != nullptr ? overlay_.get() : nullptr;
}

TimecodeBView* WindowSetDirectory::timecode_b_window()
{
    // The cast passes null through, and also gives null if the window of that name does not
    // implement the view.
    return dynamic_cast<TimecodeBView*>(on_ui_thread(set_.find("timecode B")));
}

SetlistView* WindowSetDirectory::setlist_window()
{
    return dynamic_cast<SetlistView*>(on_ui_thread(set_.find("setlist")));
}

ScriptEditorOpener* find_script_editor(windows::WindowSet* set)
{
    // The set is null until windows_created has run, so a request before that finds no editor.
    return set != nullptr ? dynamic_cast<ScriptEditorOpener*>(on_ui_thread(set->find("script editor")))
                          : nullptr;
}

UiPoster qt_ui_poster()
{
    return [](std::function<void()> closure) -> Result<void> {
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr) {
            return make_error("no event loop");
        }
        // Queued delivery makes the closure run later from the event loop, even when the caller is
        // already on the UI thread. Success therefore means accepted, not yet run, and whatever
        // the closure captures must live until then.
        if (!QMetaObject::invokeMethod(app, std::move(closure), Qt::QueuedConnection)) {
            return make_error("the event loop refused the update");
        }
        return {};
    };
}

ControllerWindowHandlers::ControllerWindowHandlers(std::shared_ptr<DeckHandlerContext> context,
                                                   std::shared_ptr<const project::ProjectTaskContext> project,
                                                   std::shared_ptr<FileWork> files)
    : context_(std::move(context)), project_(std::move(project)), files_(std::move(files))
{
    if (!files_) {
        files_ = std::make_shared<FileWork>(qt_ui_poster());
    }
}

void ControllerWindowHandlers::send_mediator_number(int key, double value)
{
    on_deck_select(*context_, key, value);
}
void ControllerWindowHandlers::set_monitor_static_waveforms(bool on)
{
    on_monitor_static_waveforms(*context_, on);
}
void ControllerWindowHandlers::zoom_monitor_waveforms(double step)
{
    on_monitor_zoom(*context_, step);
}
void ControllerWindowHandlers::show_script_editor(int cue_id, const QString& title,
                                                  const QString& second_text, int width, int height,
                                                  const QString& empty_script)
{
    if (ScriptEditorOpener* editor = find_script_editor(set_)) {
        // The entry's title names the script (the cue's label, or "Global Script") and its second text
        // the cue's track: the window's title shows them as its context and name.
        editor->open_script(cue_id, second_text.toStdString(), title.toStdString(), width, height,
                            empty_script.toStdString());
    }
}

} // namespace qm::controller
