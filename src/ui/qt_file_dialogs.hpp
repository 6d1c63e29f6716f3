// The file dialogs and the message box on QtQuick.Dialogs: FileDialog and MessageDialog, shown over a
// window of the program, answering through the seam's callbacks.
#pragma once

#include "project/file_dialogs.hpp"

#include <QObject>
#include <QPointer>
#include <QWindow>

#include <functional>
#include <memory>
#include <vector>

class QQmlEngine;

namespace qm::ui {

// Every dialog is modeless and returns at once; its callback runs when it is accepted, rejected or
// destroyed unanswered (then as cancelled). Thread-safe: no (UI thread only).
class QtFileDialogs final : public project::FileDialogs
{
  public:
    // `parent_window` gives the window the dialogs belong to (null: none, the dialog stands alone).
    QtFileDialogs(QQmlEngine& engine, std::function<QWindow*()> parent_window);
    ~QtFileDialogs() override;

    void open_file(const project::FileDialogRequest& request, project::FileChosen done) override;
    void save_file(const project::FileDialogRequest& request, project::FileChosen done) override;
    void message_box(const std::string& title, const std::string& text, std::function<void()> done) override;
    // QStandardPaths' documents folder, or "." when there is none.
    std::filesystem::path documents_folder() const override;

    // The dialogs now open, oldest first (tests drive them).
    std::vector<QObject*> open_dialogs() const;

  private:
    void show_file_dialog(int file_mode, const project::FileDialogRequest& request, project::FileChosen done);
    QObject* create(const char* qml);

    QQmlEngine& engine_;
    std::function<QWindow*()> parent_window_;
    std::unique_ptr<QObject> owner_; // parent of every open dialog and its answer
};

// The filter texts of a dialog: "CSV files (*.csv)", "Cuelist files (*.csv *.ods)".
QStringList dialog_name_filters(const std::vector<project::FileFilter>& filters);

} // namespace qm::ui
