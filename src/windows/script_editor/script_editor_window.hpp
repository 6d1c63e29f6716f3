// The script editor window: one Lua script at a time (the global script or a cue's), checked by the
// script manager on every edit, coloured while the editor is not focused, saved on close.
#pragma once

#include "controller/program_context.hpp"
#include "controller/script_status_sink.hpp"
#include "windows/program_windows.hpp"
#include "windows/script_editor/script_editor_handlers.hpp"
#include "windows/window_module.hpp"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstddef>
#include <memory>
#include <string>

namespace qm::windows {

// A byte offset into the UTF-8 form of `text` as an index into its UTF-16 form: clamped to the text's
// bytes and moved forward to the next character start; the UTF-16 index back as a byte offset. Thread-safe:
// yes.
int utf16_index_of_byte_offset(const QString& text, std::size_t offset);
std::size_t byte_offset_of_utf16_index(const QString& text, int index);

// ScriptEditorWindow.qml's root as the handlers see it (names exact):
//   Root properties: `script_id` (int, -1 for the global script), `script_name`, `script_context`,
//     `script_source`, `editor_text`, `highlighted_source`, `placeholder_text`, `compile_ok`,
//     `compile_error`, `last_run_error`; function `place_cursor(offset)` (a UTF-16 index); signal
//     `text_edited(text, id, name)`.
// `window` null: the root itself is shown, hidden and raised as a QQuickWindow. UI thread only.
class ScriptEditorRoot final : public ScriptEditorView, public scripting::LuaHighlightView
{
  public:
    ScriptEditorRoot(QObject* root, ProgramWindow* window);

    std::uint32_t script_id() const override;
    void set_last_run_error(const std::string& line) override;
    bool is_visible() const override;
    std::string script_name() const override;
    std::string editor_text() const override;
    void set_script_id(std::uint32_t id) override;
    void set_script_name(const std::string& name) override;
    void set_script_context(const std::string& context) override;
    void set_script_source(const std::string& source) override;
    void set_editor_text(const std::string& text) override;
    void set_placeholder_text(const std::string& text) override;
    void set_compile_state(bool ok, const std::string& error) override;
    void place_cursor(std::size_t offset) override;
    void raise_text_edited(const std::string& text) override;
    void highlight(std::string_view source) override;
    void show_sized(int width, int height) override;
    void bring_forward() override;
    void hide() override;

    void set_highlighted_source(std::string rich_text) override;
    std::string highlighted_source() const override;

  private:
    void set(const char* name, const QVariant& value);
    QVariant get(const char* name) const;

    QPointer<QObject> root_;
    QPointer<ProgramWindow> window_;
    // What the highlighter's weak handle follows: it goes with this view.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// The handlers behind the root's signals: text_edited(QString text, int id, QString name),
// tab_pressed(QString text, int cursor) (a UTF-16 index), highlight(QString source) and close_window().
// Thread-safe: no (UI thread only).
class ScriptEditorBackend : public QObject
{
    Q_OBJECT

  public:
    ScriptEditorBackend(ScriptEditorContext context, QObject* root, ProgramWindow* window,
                        QObject* parent = nullptr);

    ScriptEditorRoot& view() { return root_view_; }
    const ScriptEditorContext& context() const { return context_; }
    // The close: true when the text is saved and the window hidden.
    bool close();

  public slots:
    void text_edited(const QString& text, int id, const QString& name);
    void tab_pressed(const QString& text, int cursor);
    void highlight(const QString& source);
    void close_window();

  private:
    ScriptEditorContext context_;
    ScriptEditorRoot root_view_;
};

// Ties the root's four signals to the backend's slots; an error names the signal the root lacks.
Result<void> connect_script_editor(QObject& root, ScriptEditorBackend& backend);

// The window over ScriptEditorWindow.qml with its backend, found by the controller by its name.
class ScriptEditorWindow final : public ProgramWindow, public controller::ScriptEditorOpener
{
  public:
    void open_script(std::int32_t id, const std::string& name, const std::string& context, int width,
                     int height, const std::string& script_template) override;
    controller::ScriptStatusView* status_view() override;
    void set_backend(ScriptEditorBackend* backend) { backend_ = backend; }

  private:
    QM_PROGRAM_WINDOW_BASICS(ScriptEditorWindow)
    QPointer<ScriptEditorBackend> backend_;
};

// The module: the window named "script editor", over the script manager's queue and the scripts' state
// that the scripting feature provides (none: nothing is loaded, checked or saved).
std::shared_ptr<WindowModule> make_script_editor_window_module(const controller::ProgramContext& program);

} // namespace qm::windows
