// The project's metadata: the shared record behind the "meta" sheet of project.ods, and that sheet.
#pragma once

#include "sheets/workbook.hpp"
#include "sheets/workbook_file.hpp"
#include "util/result.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>

namespace qm::project {

inline constexpr const char* kMetaSheet = "meta";

// The project name, shared by main, the import and export tasks and the name field's handler.
// Thread-safe: yes (a read-write lock; readers copy the name).
class ProjectMetadata
{
  public:
    // Told every name set_project_name stores, after the lock is released (start-up passes it on to
    // the processing thread for the leader packets).
    using NameListener = std::function<void(const std::string& name)>;

    explicit ProjectMetadata(std::string name = {}) : project_name_(std::move(name)) {}

    std::string project_name() const;
    // Replaces the name, then tells the listener.
    void set_project_name(std::string name);
    // The "meta" sheet's name of that workbook, stored also when it is empty.
    void import_from_file(const std::filesystem::path& workbook);
    // Set once at start-up, before other threads share the record.
    void set_name_listener(NameListener listener);

  private:
    mutable std::shared_mutex mutex_;
    std::string project_name_;
    NameListener listener_;
};

// A copy of the name, taken under the read lock.
std::string read_shared_string(const ProjectMetadata& metadata);

// The name of the last row whose column A holds the plain text "project_name": its column B when that
// is non-empty plain text, else empty. Empty when no row counts.
std::string read_meta_sheet(const sheets::Sheet& sheet);
// "Key" | "Value", then "project_name" | the name, all four plain text.
sheets::Sheet make_meta_sheet(const std::string& project_name);

// The "meta" sheet's name; a missing or unreadable file or sheet gives the empty name. Never fails,
// logs nothing. Thread-safe: yes.
std::shared_ptr<ProjectMetadata> load_project_metadata(const std::filesystem::path& workbook);
// Replaces the workbook's first "meta" sheet and puts it last; a missing or unreadable file gives a
// fresh workbook (an unreadable one is kept in backups/). A failure is logged at ERROR under the
// metadata module; the caller goes on. Thread-safe: yes.
void save_project_metadata_sheet(const ProjectMetadata& metadata, const std::filesystem::path& workbook);
// save_project_metadata_sheet as one step of a joint update of the workbook, and the logging of that
// step's outcome.
sheets::WorkbookStep metadata_save_step(const ProjectMetadata& metadata);
void log_metadata_save_result(const std::filesystem::path& workbook,
                              const Result<sheets::WorkbookUpdate>& outcome);

} // namespace qm::project
