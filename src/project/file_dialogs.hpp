// The file dialogs and message box the project's file actions show, as a seam: each call returns at
// once and completes through its callback on the UI thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qm::project {

// One entry of a dialog's filter list, e.g. "CSV files" with {"csv"}.
struct FileFilter
{
    std::string name;
    std::vector<std::string> extensions; // without dots
    bool operator==(const FileFilter&) const = default;
};

struct FileDialogRequest
{
    std::vector<FileFilter> filters; // in the order shown; the first is selected
    std::filesystem::path start_folder;
    std::string proposed_name; // save dialogs only; empty: none
    bool operator==(const FileDialogRequest&) const = default;
};

// The chosen file; none when the user cancelled (or the dialog could not be shown).
using FileChosen = std::function<void(std::optional<std::filesystem::path>)>;

// Thread-safe: no (UI thread only). A callback may run before the call returns.
class FileDialogs
{
  public:
    virtual ~FileDialogs() = default;
    // Pick one existing file.
    virtual void open_file(const FileDialogRequest& request, FileChosen done) = 0;
    // Name one file to write; the path is returned as chosen (no extension added).
    virtual void save_file(const FileDialogRequest& request, FileChosen done) = 0;
    // An error box with a single OK button; `done` runs once it is closed.
    virtual void message_box(const std::string& title, const std::string& text,
                             std::function<void()> done) = 0;
    // The user's documents folder, or "." when there is none.
    virtual std::filesystem::path documents_folder() const = 0;
};

} // namespace qm::project
