// The project name's record and the "meta" sheet.
#include "project/project_metadata.hpp"

#include "logging/log.hpp"
#include "sheets/ods.hpp"
#include "sheets/workbook_file.hpp"
#include "sheets/workbook_reads.hpp"

#include <mutex>

namespace qm::project {

namespace {

// Keeps the project name in a locked record and turns it into a two-row key and value sheet and
// back. Loading builds a new record from a workbook and falls back to an empty name, while saving
// copies the name first and hands the finished sheet to the workbook updater as a step. Setting a
// name is what informs the listener, so an import goes through that path as well.
constexpr const char* kNameKey = "project_name";

bool is_plain_text(const sheets::Cell* cell)
{
    return cell != nullptr && cell->kind == sheets::CellKind::kText;
}

} // namespace

std::string ProjectMetadata::project_name() const
{
    std::shared_lock lock(mutex_);
    return project_name_;
}

void ProjectMetadata::set_project_name(std::string name)
{
    // The listener is copied under the lock and called after it, because a listener that reads the
    // name back would otherwise block on the same non-recursive mutex.
    NameListener listener;
    {
        std::unique_lock lock(mutex_);
        project_name_ = name;
        listener = listener_;
    }
    if (listener) {
        listener(name);
    }
}

void ProjectMetadata::import_from_file(const std::filesystem::path& workbook)
{
    set_project_name(load_project_metadata(workbook)->project_name());
}

void ProjectMetadata::set_name_listener(NameListener listener)
{
    std::unique_lock lock(mutex_);
    listener_ = std::move(listener);
}

std::string read_shared_string(const ProjectMetadata& metadata)
{
    return metadata.project_name();
}

std::string read_meta_sheet(const sheets::Sheet& sheet)
{
    std::string name;
    for (const auto& [pos, cell] : sheet.cells) {
        // Cells come in row order; column 0 of each row decides whether the row counts.
        if (pos.column != 0 || cell.kind != sheets::CellKind::kText || cell.text != kNameKey) {
            continue;
        }
        // A later matching row overwrites an earlier one: a row giving "A" followed by one whose
        // column 1 is absent or a number ends as the empty name.
        const sheets::Cell* value = sheet.find(pos.row, 1);
        name = is_plain_text(value) ? value->text : std::string();
    }
    return name;
}

sheets::Sheet make_meta_sheet(const std::string& project_name)
{
    sheets::Sheet sheet;
    sheet.name = kMetaSheet;
    sheet.set(0, 0, sheets::Cell::make_text("Key"));
    sheet.set(0, 1, sheets::Cell::make_text("Value"));
    sheet.set(1, 0, sheets::Cell::make_text(kNameKey));
    sheet.set(1, 1, sheets::Cell::make_text(project_name)); // an empty name stays an empty text cell
    return sheet;
}

std::shared_ptr<ProjectMetadata> load_project_metadata(const std::filesystem::path& workbook)
{
    auto book = sheets::read_shared_workbook(workbook);
    if (!book) {
        return std::make_shared<ProjectMetadata>();
    }
    const sheets::Sheet* sheet = (*book)->find_sheet(kMetaSheet);
    return std::make_shared<ProjectMetadata>(sheet != nullptr ? read_meta_sheet(*sheet) : std::string());
}

sheets::WorkbookStep metadata_save_step(const ProjectMetadata& metadata)
{
    // The sheet is built now, so a name set between this call and the update is not written;
    // sharing it keeps copies of the step cheap.
    auto sheet = std::make_shared<const sheets::Sheet>(make_meta_sheet(read_shared_string(metadata)));
    return {sheets::WorkbookPolicy::kReplaceUnreadable,
            [sheet](sheets::WorkbookEditor& editor) { editor.replace_sheet(*sheet); }};
}

void log_metadata_save_result(const std::filesystem::path& workbook,
                              const Result<sheets::WorkbookUpdate>& outcome)
{
    if (!outcome) {
        log::logger("metadata")
            ->error("Failed to save metadata to {}: {}", workbook.string(), outcome.error());
    }
}

void save_project_metadata_sheet(const ProjectMetadata& metadata, const std::filesystem::path& workbook)
{
    // One step goes in, so the front outcome is that step's.
    log_metadata_save_result(workbook,
                             sheets::update_workbook_file(workbook, {metadata_save_step(metadata)}).front());
}

} // namespace qm::project
