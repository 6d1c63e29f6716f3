// The one way a workbook file is rewritten: under a lock per path, built in memory, saved atomically.
#include "sheets/workbook_file.hpp"

#include "sheets/file_access.hpp"
#include "sheets/ods_content.hpp"
#include "sheets/zip_package.hpp"
#include "state/atomic_file.hpp"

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

class Editor : public WorkbookEditor
{
  public:
    explicit Editor(pugi::xml_document& content) : content_(content) {}
    void replace_sheet(const Sheet& sheet) override { sheets::replace_sheet(content_, sheet); }

  private:
    pugi::xml_document& content_;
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

    Editor editor(content->doc);
    for (std::size_t i = first; i < steps.size(); ++i) {
        steps[i].edit(editor);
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
