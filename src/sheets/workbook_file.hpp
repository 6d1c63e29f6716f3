// Rewriting a workbook file: one sheet replaced, every other part of the package kept, written atomically.
#pragma once

#include "sheets/workbook.hpp"
#include "util/result.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qm::sheets {

// What a writer does when the file at its path cannot serve as the workbook to edit. Wherever a
// policy starts afresh over a file that exists, that file is first moved into the "backups" folder
// beside it (logged), so nothing unreadable is lost.
enum class WorkbookPolicy
{
    // Nothing there, or a file that cannot be opened: a fresh workbook. Not a readable spreadsheet:
    // the error, and the file is left as it is.
    kKeepUnreadable,
    // Nothing there, cannot be opened or not readable: a fresh workbook.
    kReplaceUnreadable,
    // Only nothing there gives a fresh workbook; any other failure is the error.
    kFreshOnlyWhenMissing,
};

// What an edit may do to the workbook being rewritten.
class WorkbookEditor
{
  public:
    virtual ~WorkbookEditor() = default;
    // Drops the first sheet of that name (a later one of the same name stays) and puts `sheet` after
    // the last sheet; the other sheets keep their content, formulas and styles.
    virtual void replace_sheet(const Sheet& sheet) = 0;
};

using WorkbookEdit = std::function<void(WorkbookEditor&)>;

struct WorkbookUpdate
{
    // The reader's error of an existing file that was replaced by a fresh workbook, and where it went.
    std::optional<std::string> replaced_unreadable;
    std::optional<std::filesystem::path> backup;
};

// Opens the workbook at `path` (or starts afresh, as `policy` says), runs `edit` on it, and saves the
// result through the atomic save: on any failure the old file stays as it was and no temporary is
// left; a read-only file is refused. Errors carry the reader's, the backup's or the writer's text.
// Calls for one path are serialised by a process-wide lock. Thread-safe: yes.
Result<WorkbookUpdate> update_workbook_file(const std::filesystem::path& path, WorkbookPolicy policy,
                                            const WorkbookEdit& edit);

// One save within a joint update of a file: its policy and its edit.
struct WorkbookStep
{
    WorkbookPolicy policy;
    WorkbookEdit edit;
};

// Several saves of one file in one read and one write, each with the outcome (in step order) it would
// have had saved on its own, one after the other. A readable or missing file takes every edit and is
// written once. Over a file that cannot serve, the steps before the first whose policy starts afresh
// fail with the reader's error and leave it; that step (whose outcome tells what was replaced) and all
// after it go into one fresh workbook. A failed backup or write is the outcome of every step that was
// to be written. Thread-safe: yes.
std::vector<Result<WorkbookUpdate>> update_workbook_file(const std::filesystem::path& path,
                                                         const std::vector<WorkbookStep>& steps);

} // namespace qm::sheets
