// The one way a workbook file is rewritten: under a lock per path, built in memory, saved atomically.
#include "sheets/workbook_file.hpp"

#include "sheets/file_access.hpp"
#include "sheets/ods.hpp"
#include "sheets/ods_content.hpp"
#include "sheets/zip_package.hpp"
#include "state/atomic_file.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>

namespace qm::sheets {

namespace fs = std::filesystem;

std::string path_key(const fs::path& path)
{
    std::error_code ec;
    fs::path key = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return ec ? path.string() : key.string();
}

std::mutex& lock_for(const fs::path& path)
{
    static std::mutex guard;
    static std::map<std::string, std::unique_ptr<std::mutex>> locks;
    const std::string key = path_key(path);
    const std::lock_guard lock(guard);
    auto& slot = locks[key];
    if (!slot) {
        slot = std::make_unique<std::mutex>();
    }
    return *slot;
}

namespace {

// Why the reader would refuse `sheet`, naming the sheet and the first row at fault; none when it reads.
std::optional<std::string> unreadable_sheet(const Sheet& sheet)
{
    if (sheet.name.size() > kMaxCellTextBytes) {
        return "a sheet name of " + std::to_string(sheet.name.size()) + " bytes (at most " +
               std::to_string(kMaxCellTextBytes) + " are read)";
    }
    for (const auto& [pos, cell] : sheet.cells) {
        if (cell.text.size() > kMaxCellTextBytes) {
            return "sheet \"" + sheet.name + "\", row " + std::to_string(std::uint64_t{pos.row} + 1) +
                   ": a cell text of " + std::to_string(cell.text.size()) + " bytes (at most " +
                   std::to_string(kMaxCellTextBytes) + " are read)";
        }
    }
    return std::nullopt;
}

// Edits the content, and a copy of its sheets as the reader took them, so that nothing is written that
// the reader would refuse: a cell text, a sheet name or a workbook past the reader's limits.
class Editor : public WorkbookEditor
{
  public:
    Editor(pugi::xml_document& content, Workbook sheets) : content_(content), sheets_(std::move(sheets)) {}
    void replace_sheet(const Sheet& sheet) override
    {
        if (refusal_) {
            return;
        }
        if (auto why = unreadable_sheet(sheet)) {
            refusal_ = std::move(why);
            return;
        }
        sheets::replace_sheet(content_, sheet);
        const auto same = std::find_if(sheets_.sheets.begin(), sheets_.sheets.end(),
                                       [&](const Sheet& s) { return s.name == sheet.name; });
        if (same != sheets_.sheets.end()) {
            sheets_.sheets.erase(same);
        }
        sheets_.sheets.push_back(sheet);
        std::uint64_t cells = 0;
        std::uint64_t text_bytes = 0;
        for (const Sheet& s : sheets_.sheets) {
            cells += s.cells.size();
            for (const auto& [pos, cell] : s.cells) {
                text_bytes += cell.text.size();
            }
        }
        if (cells > kMaxValueCells) {
            refusal_ = "sheet \"" + sheet.name + "\": the workbook would hold " + std::to_string(cells) +
                       " value cells (at most " + std::to_string(kMaxValueCells) + " are read)";
        } else if (text_bytes > kMaxEntryBytes) {
            refusal_ = "sheet \"" + sheet.name + "\": the workbook's cell texts would take " +
                       std::to_string(text_bytes) + " bytes (at most " + std::to_string(kMaxEntryBytes) +
                       " are read)";
        }
    }
    // Why the edited workbook is not written: the first edit the reader could not read back.
    const std::optional<std::string>& refusal() const { return refusal_; }

  private:
    pugi::xml_document& content_;
    Workbook sheets_;
    std::optional<std::string> refusal_;
};

// The edited workbook's package: mimetype first and stored, content.xml where it was, every other
// entry copied as it is (or, for a fresh workbook, the manifest and styles).
Result<std::string> build_package(const ZipReader* old_package, const ContentXml& content)
{
    ZipBuilder builder;
    std::string mimetype(kOdsMimetype);
    if (old_package != nullptr) {
        // A mimetype entry that no longer reads (a damaged checksum) is written afresh: its text is
        // fixed, and the sheets the reader took from the file are still to be kept.
        if (const auto index = old_package->find("mimetype")) {
            if (auto bytes = old_package->read(*index, 1024, true)) {
                mimetype = std::move(*bytes);
            }
        }
    }
    if (auto added = builder.add("mimetype", std::move(mimetype), true); !added) {
        return make_error(added.error());
    }
    const auto add_content = [&] { return builder.add("content.xml", serialize_xml(content.doc), false); };
    if (old_package == nullptr) {
        for (auto added : {add_content(), builder.add("META-INF/manifest.xml", new_manifest_xml(), false),
                           builder.add("styles.xml", new_styles_xml(), false)}) {
            if (!added) {
                return make_error(added.error());
            }
        }
        return builder.finish();
    }
    const auto& names = old_package->names();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == "mimetype") {
            continue;
        }
        auto added = names[i] == "content.xml" ? add_content() : builder.copy(*old_package, i);
        if (!added) {
            return make_error(added.error());
        }
    }
    return builder.finish();
}

// Moves an existing file that a policy replaces into backups/ beside it; a read-only file is refused
// before anything moves.
Result<fs::path> keep_before_replacing(const fs::path& path)
{
    if (auto replaceable = check_replaceable(path); !replaceable) {
        return make_error(replaceable.error());
    }
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    return move_to_backups(path, folder / "backups", std::chrono::system_clock::now());
}

} // namespace

std::vector<Result<WorkbookUpdate>> update_workbook_file(const fs::path& path,
                                                         const std::vector<WorkbookStep>& steps)
{
    const std::lock_guard lock(lock_for(path));
    std::vector<Result<WorkbookUpdate>> outcomes;
    outcomes.reserve(steps.size());
    WorkbookUpdate update;

    std::optional<ZipReader> package;
    std::unique_ptr<ContentXml> content;
    std::optional<std::string> failure; // why the existing file cannot be edited
    Workbook read;                      // its sheets, as the reader took them
    bool unopenable = false;
    auto opened = ZipReader::open(path);
    if (auto* open_failure = std::get_if<OpenFailure>(&opened)) {
        if (open_failure->fault == OpenFault::kNotAPackage) {
            failure = std::string(kNotReadable) + ": " + open_failure->message;
        } else if (open_failure->fault == OpenFault::kCannotOpen) {
            failure = open_failure->message;
            unopenable = true;
        }
    } else {
        package.emplace(std::move(std::get<ZipReader>(opened)));
        count_workbook_parse();
        auto loaded = load_content_xml(*package);
        // Limits and cell syntax decide readability for a writer as for a reader.
        if (loaded) {
            if (auto sheets = read_sheets((*loaded)->doc); !sheets) {
                failure = sheets.error();
            } else {
                content = std::move(*loaded);
                read = std::move(*sheets);
            }
        } else {
            failure = loaded.error();
        }
    }

    std::size_t first = 0; // the first step that is written
    if (failure) {
        struct stat st = {};
        // A folder (or other non-file) in the way is never moved aside.
        const bool movable = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        while (first < steps.size()) {
            const WorkbookPolicy policy = steps[first].policy;
            const bool start_afresh = policy == WorkbookPolicy::kReplaceUnreadable ||
                                      (policy == WorkbookPolicy::kKeepUnreadable && unopenable);
            if (start_afresh && movable) {
                break;
            }
            outcomes.emplace_back(make_error(*failure));
            ++first;
        }
        if (first == steps.size()) {
            return outcomes;
        }
        package.reset();
        auto backup = keep_before_replacing(path);
        if (!backup) {
            while (outcomes.size() < steps.size()) {
                outcomes.emplace_back(make_error(backup.error()));
            }
            return outcomes;
        }
        update.replaced_unreadable = *failure;
        update.backup = *backup;
    }
    if (!content) {
        package.reset();
        content = new_content_xml();
    }

    Editor editor(content->doc, std::move(read));
    for (std::size_t i = first; i < steps.size(); ++i) {
        steps[i].edit(editor);
    }
    if (editor.refusal()) {
        // The file stays as it was: a workbook its own reader refuses would lose every sheet at the next
        // start.
        while (outcomes.size() < steps.size()) {
            outcomes.emplace_back(
                make_error("workbook not written, its reader would refuse " + *editor.refusal()));
        }
        return outcomes;
    }
    auto bytes = build_package(package ? &*package : nullptr, *content);
    Result<void> saved = bytes ? save_file_atomically(path, *bytes) : Result<void>(make_error(bytes.error()));
    forget_shared_read(path);
    for (std::size_t i = first; i < steps.size(); ++i) {
        if (!saved) {
            outcomes.emplace_back(make_error(saved.error()));
        } else {
            // Only the step that started afresh replaced the old file.
            outcomes.emplace_back(i == first ? update : WorkbookUpdate{});
        }
    }
    return outcomes;
}

Result<WorkbookUpdate> update_workbook_file(const fs::path& path, WorkbookPolicy policy,
                                            const WorkbookEdit& edit)
{
    return std::move(update_workbook_file(path, {WorkbookStep{policy, edit}}).front());
}

} // namespace qm::sheets
