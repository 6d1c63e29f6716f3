// The one way a workbook file is rewritten: under a lock per path, built in memory, saved atomically.
#include "sheets/workbook_file.hpp"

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

namespace {

// One mutex per file, named by its resolved path so that two spellings share it. Entries stay: a
// program rewrites a handful of files.
std::mutex& lock_for(const fs::path& path)
{
    static std::mutex guard;
    static std::map<std::string, std::unique_ptr<std::mutex>> locks;
    std::error_code ec;
    fs::path key = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) {
        key = path;
    }
    const std::lock_guard lock(guard);
    auto& slot = locks[key.string()];
    if (!slot) {
        slot = std::make_unique<std::mutex>();
    }
    return *slot;
}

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
        if (const auto index = old_package->find("mimetype")) {
            auto bytes = old_package->read(*index, 1024, true);
            if (!bytes) {
                return make_error(std::string(kNotReadable) + ": " + bytes.error());
            }
            mimetype = std::move(*bytes);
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

Result<WorkbookUpdate> update_workbook_file(const fs::path& path, WorkbookPolicy policy,
                                            const WorkbookEdit& edit)
{
    const std::lock_guard lock(lock_for(path));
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

    if (failure) {
        const bool start_afresh = policy == WorkbookPolicy::kReplaceUnreadable ||
                                  (policy == WorkbookPolicy::kKeepUnreadable && unopenable);
        struct stat st = {};
        // A folder (or other non-file) in the way is never moved aside.
        if (!start_afresh || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            return make_error(*failure);
        }
        package.reset();
        auto backup = keep_before_replacing(path);
        if (!backup) {
            return make_error(backup.error());
        }
        update.replaced_unreadable = *failure;
        update.backup = *backup;
    }
    if (!content) {
        package.reset();
        content = new_content_xml();
    }

    Editor editor(content->doc);
    edit(editor);
    auto bytes = build_package(package ? &*package : nullptr, *content);
    if (!bytes) {
        return make_error(bytes.error());
    }
    if (auto saved = save_file_atomically(path, *bytes); !saved) {
        return make_error(saved.error());
    }
    return update;
}

} // namespace qm::sheets
