// The script editor window's module: the root as its handlers see it, the backend its signals reach and
// the making of the window.
#include "windows/script_editor/script_editor_window.hpp"

#include "ui/root_signals.hpp"
#include "windows/windows.hpp"

#include <QMetaObject>
#include <QQuickWindow>
#include <QVariant>

#include <string_view>
#include <utility>

namespace qm::windows {

namespace {

QString to_q(const std::string& text)
{
    // Passing the size keeps text after an embedded null character, which a plain C string
    // conversion would cut off.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

// In "aé😀" the characters start at bytes 0, 1 and 3, and the text has 7 bytes. Offset 2 falls
// inside "é", moves forward to 3, and the prefix "aé" gives index 2. Offset 7 gives 4, since the
// emoji takes two UTF-16 units.
int utf16_index_of_byte_offset(const QString& text, std::size_t offset)
{
    const QByteArray bytes = text.toUtf8();
    std::size_t at = std::min(offset, std::size_t(bytes.size()));
    // A continuation byte is inside a character: forward to the next start.
    while (at < std::size_t(bytes.size()) &&
           (static_cast<unsigned char>(bytes[qsizetype(at)]) & 0xC0) == 0x80) {
        ++at;
    }
    return int(QString::fromUtf8(bytes.constData(), qsizetype(at)).size());
}

std::size_t byte_offset_of_utf16_index(const QString& text, int index)
{
    // Clamping lets an index beyond either end map to the first or last byte offset. In "aé😀"
    // index 2 gives 3, the bytes of "aé".
    const qsizetype at = std::clamp<qsizetype>(index, 0, text.size());
    return std::size_t(text.left(at).toUtf8().size());
}

ScriptEditorRoot::ScriptEditorRoot(QObject* root, ProgramWindow* window) : root_(root), window_(window) {}

void ScriptEditorRoot::set(const char* name, const QVariant& value)
{
    // The guarded pointer turns null when the root is destroyed, after which writes are ignored.
    if (root_) {
        root_->setProperty(name, value);
    }
}

QVariant ScriptEditorRoot::get(const char* name) const
{
    // Without a root this is an invalid `QVariant`, which the typed getters turn into an empty
    // string or 0.
    return root_ ? root_->property(name) : QVariant();
}

std::uint32_t ScriptEditorRoot::script_id() const
{
    // The property is a signed int, so the global script's -1 becomes 4294967295 here, and
    // `set_script_id` casts it back to -1.
    return static_cast<std::uint32_t>(get("script_id").toInt());
}

void ScriptEditorRoot::set_last_run_error(const std::string& line)
{
    set("last_run_error", to_q(line));
}

bool ScriptEditorRoot::is_visible() const
{
    // The program window's own state decides when there is one. Otherwise the root is tried as a
    // window, and a root that is not one counts as hidden.
    if (window_) {
        return window_->is_visible();
    }
    const auto* shown = qobject_cast<const QWindow*>(root_.data());
    return shown != nullptr && shown->isVisible();
}

std::string ScriptEditorRoot::script_name() const
{
    return get("script_name").toString().toStdString();
}

std::string ScriptEditorRoot::editor_text() const
{
    return get("editor_text").toString().toStdString();
}

void ScriptEditorRoot::set_script_id(std::uint32_t id)
{
    set("script_id", static_cast<int>(id));
}

void ScriptEditorRoot::set_script_name(const std::string& name)
{
    set("script_name", to_q(name));
}

void ScriptEditorRoot::set_script_context(const std::string& context)
{
    set("script_context", to_q(context));
}

void ScriptEditorRoot::set_script_source(const std::string& source)
{
    set("script_source", to_q(source));
}

void ScriptEditorRoot::set_editor_text(const std::string& text)
{
    // The argument is wrapped in a `QVariant` because a QML function with untyped parameters is
    // invoked with that type; a plain `QString` argument would not match it.
    if (root_) {
        // Loaded, not typed: no text_edited.
        QMetaObject::invokeMethod(root_, "load_editor_text", Q_ARG(QVariant, to_q(text)));
    }
}

void ScriptEditorRoot::set_placeholder_text(const std::string& text)
{
    set("placeholder_text", to_q(text));
}

// The error is written before the flag, so whatever reacts to a change of `compile_ok` already
// reads the matching text.
void ScriptEditorRoot::set_compile_state(bool ok, const std::string& error)
{
    set("compile_error", to_q(error));
    set("compile_ok", ok);
}

void ScriptEditorRoot::place_cursor(std::size_t offset)
{
    if (root_) {
        // Handlers count UTF-8 bytes while QML counts UTF-16 units, so the offset is converted
        // against the text the editor holds now.
        const int index = utf16_index_of_byte_offset(get("editor_text").toString(), offset);
        QMetaObject::invokeMethod(root_, "place_cursor", Q_ARG(QVariant, index));
    }
}

void ScriptEditorRoot::raise_text_edited(const std::string& text)
{
    if (root_) {
        // A signal is emitted by invoking it with its declared parameter types, here `QString` and
        // int. Once the backend is connected this runs its check at once, so the compile state is
        // current when the call returns.
        QMetaObject::invokeMethod(root_, "text_edited", Q_ARG(QString, to_q(text)),
                                  Q_ARG(int, get("script_id").toInt()),
                                  Q_ARG(QString, get("script_name").toString()));
    }
}

void ScriptEditorRoot::highlight(std::string_view source)
{
    // The temporary pointer shares ownership of `alive_` but points at this view, so it never
    // deletes the view. The weak handle made from it expires when `alive_` is destroyed with the
    // view, which lets a late result find the view gone.
    scripting::highlight_lua_source(std::weak_ptr<scripting::LuaHighlightView>(
                                        std::shared_ptr<scripting::LuaHighlightView>(alive_, this)),
                                    source);
}

void ScriptEditorRoot::show_sized(int width, int height)
{
    if (window_) {
        // The size is set first so the window appears at it. Raising follows showing because
        // `raise_window` does nothing while there is no native window.
        window_->resize(width, height);
        window_->show();
        window_->raise_window();
        window_->request_redraw();
    } else if (auto* shown = qobject_cast<QWindow*>(root_.data())) {
        shown->resize(width, height);
        shown->show();
    }
}

void ScriptEditorRoot::bring_forward()
{
    if (window_) {
        window_->raise_window();
    } else if (auto* shown = qobject_cast<QWindow*>(root_.data())) {
        shown->raise();
    }
}

void ScriptEditorRoot::hide()
{
    if (window_) {
        window_->hide();
    } else if (auto* shown = qobject_cast<QWindow*>(root_.data())) {
        shown->hide();
    }
}

void ScriptEditorRoot::set_highlighted_source(std::string rich_text)
{
    set("highlighted_source", to_q(rich_text));
}

std::string ScriptEditorRoot::highlighted_source() const
{
    return get("highlighted_source").toString().toStdString();
}

// The window is passed as the parent by the window's creator, which makes Qt delete the backend
// with it. The view inside holds guarded pointers and owns neither the root nor the window.
ScriptEditorBackend::ScriptEditorBackend(ScriptEditorContext context, QObject* root, ProgramWindow* window,
                                         QObject* parent)
    : QObject(parent), context_(std::move(context)), root_view_(root, window)
{
}

bool ScriptEditorBackend::close()
{
    return close_script_editor(context_, root_view_);
}

void ScriptEditorBackend::text_edited(const QString& text, int id, const QString& name)
{
    (void)id;
    (void)name;
    // The check depends on the text alone, so the id and name that the signal carries are not
    // used.
    check_edited_script(context_, &root_view_, text.toStdString());
}

void ScriptEditorBackend::tab_pressed(const QString& text, int cursor)
{
    // The handler works on UTF-8 bytes, so the index is converted first: in "éx", index 1 becomes
    // offset 2. A negative index passes unchanged and is clamped to 0 when the indent is inserted.
    on_script_editor_tab(&root_view_, text.toStdString(),
                         cursor < 0 ? std::int64_t(cursor)
                                    : std::int64_t(byte_offset_of_utf16_index(text, cursor)));
}

void ScriptEditorBackend::highlight(const QString& source)
{
    root_view_.highlight(source.toStdString());
}

// A signal has no use for the result. After a failed save the window stays open and shows the
// error.
void ScriptEditorBackend::close_window()
{
    (void)close();
}

// The signatures are strings matched at run time, so renaming a slot or changing a QML parameter
// type still compiles and fails only when the window is made.
Result<void> connect_script_editor(QObject& root, ScriptEditorBackend& backend)
{
    // Direct: the compile state is written before the signal returns.
    return ui::connect_root_signals(
        &root, backend,
        {
            {SIGNAL(text_edited(QString, int, QString)), SLOT(text_edited(QString, int, QString))},
            {SIGNAL(tab_pressed(QString, int)), SLOT(tab_pressed(QString, int))},
            {SIGNAL(highlight(QString)), SLOT(highlight(QString))},
            {SIGNAL(close_window()), SLOT(close_window())},
        });
}

void ScriptEditorWindow::open_script(std::int32_t id, const std::string& name, const std::string& context,
                                     int width, int height, const std::string& script_template)
{
    // The backend is null until `set_backend` has run and again once it is destroyed; an opening
    // then does nothing.
    if (!backend_) {
        return;
    }
    show_script_editor_window(
        backend_->context(), backend_->view(),
        {static_cast<std::uint32_t>(id), name, context, width, height, script_template});
}

controller::ScriptStatusView* ScriptEditorWindow::status_view()
{
    // The pointer refers to a member of the backend, so it must not be kept beyond the backend's
    // life.
    return backend_ ? &backend_->view() : nullptr;
}

namespace {

constexpr std::string_view kName = "script editor";

Result<void> create_script_editor_window(const controller::ProgramContext& program, WindowModuleContext& c)
{
    auto made = create_program_window<ScriptEditorWindow>(c.ui, "ScriptEditorWindow.qml", true);
    if (!made) {
        return Error{made.error()};
    }
    // The raw pointer stays usable after ownership moves to the window list at the end. On an
    // earlier error return, `made` still owns the window and destroys it.
    ScriptEditorWindow* window = made.value().get();
    if (window->window() == nullptr) {
        return make_error("the window has no root object");
    }
    ScriptEditorContext context{program.find<scripting::ScriptCommandSender>(),
                                program.find<const scripting::ScriptState>()};
    // Parented to the window, so an early return below also frees it.
    auto* backend = new ScriptEditorBackend(std::move(context), window->window(), window, window);
    window->set_backend(backend);
    if (auto connected = connect_script_editor(*window->window(), *backend); !connected) {
        return connected;
    }
    // The window manager's close saves; a failed save keeps the window and its text.
    auto saved = std::make_shared<bool>(true);
    // The close handler stores its outcome in the shared flag and the host's test reads it: a
    // failed save leaves false, so the window is kept shown. The flag is shared because both
    // lambdas outlive this function, and it starts true so that nothing is held open before a
    // close has run.
    window->close_requested().set(
        ui::guarded(backend, [saved](ScriptEditorBackend& b) { *saved = b.close(); }));
    window->host().keep_shown_after_close = [saved] { return !*saved; };
    c.windows.add_window(std::string(kName), std::move(made.value()), std::nullopt);
    return {};
}

} // namespace

std::shared_ptr<WindowModule> make_script_editor_window_module(const controller::ProgramContext& program)
{
    // The context is captured by copy because the lambda can run after this function has returned.
    // The queue and state are looked up only when the window is created.
    return window_module(std::string(kName), [program](WindowModuleContext& c) {
        return create_script_editor_window(program, c);
    });
}

} // namespace qm::windows
