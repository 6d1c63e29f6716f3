// The Actions window's handlers: the export posted to the event loop, the two clearings done at once.
#include "windows/actions/actions_handlers.hpp"

#include "logging/log.hpp"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <system_error>
#include <vector>

namespace qm::windows {

void start_track_history_export(std::shared_ptr<const project::ProjectTaskContext> project,
                                const project::LocalDateTime& start, const project::LocalDateTime& end)
{
    QCoreApplication* app = QCoreApplication::instance();
    // Without an event dispatcher the queued call would have nothing to run it, so the request is
    // dropped here.
    if (app == nullptr || QThread::currentThread()->eventDispatcher() == nullptr || !project) {
        return;
    }
    // Only the log's path and the dialogs are carried over, so the posted call does not need the
    // project context to be alive still.
    auto context = std::make_shared<project::TrackHistoryExport>();
    context->log_file = project->track_log;
    context->dialogs = project->dialogs;
    // With `app` as the receiver the call runs on the application's thread, and Qt drops it if the
    // application object goes first.
    QMetaObject::invokeMethod(
        app,
        [context = std::shared_ptr<const project::TrackHistoryExport>(std::move(context)), start, end] {
            project::export_track_history_csv(context, start, end);
        },
        Qt::QueuedConnection);
}

void clear_track_history(const project::ProjectTaskContext& project)
{
    if (!project.track_log.empty()) {
        project::clear_track_log(project.track_log);
    }
}

CacheClearing clear_cache(const std::optional<std::filesystem::path>& config_dir)
{
    namespace fs = std::filesystem;
    CacheClearing done;
    if (!config_dir || config_dir->empty()) {
        log::logger()->error("Clear cache: no config directory");
        return done;
    }
    const fs::path cache = *config_dir / "cache";
    std::error_code ec;
    // The whole listing first: removing while iterating may skip entries.
    std::vector<fs::path> entries;
    // A cache folder that does not exist is an error here too, and the counts stay 0.
    fs::directory_iterator it(cache, ec);
    if (ec) {
        log::logger()->error("Clear cache: cannot read {}: {}", cache.string(), ec.message());
        return done;
    }
    // A failed increment turns the iterator into the end iterator, so the loop can stop as if the
    // listing were complete. Only the test of `ec` after it tells the two apart, and nothing has
    // been removed by then.
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) {
            break;
        }
        entries.push_back(it->path());
    }
    if (ec) {
        log::logger()->error("Clear cache: cannot read {}: {}", cache.string(), ec.message());
        return done;
    }
    for (const fs::path& entry : entries) {
        std::error_code status_error;
        // symlink_status does not follow links: a link to a folder has the type symlink, so it
        // goes to remove() below and not to remove_all().
        const fs::file_status status = fs::symlink_status(entry, status_error);
        if (status_error && status.type() != fs::file_type::not_found) {
            // Unreadable: skipped, not counted.
            continue;
        }
        // Gone since the listing was taken: neither removed nor failed.
        if (status.type() == fs::file_type::not_found) {
            continue;
        }
        std::error_code removal;
        if (status.type() == fs::file_type::directory) {
            // A folder counts once, whatever it holds: two files and a folder of ten files give 3
            // removed.
            fs::remove_all(entry, removal);
        } else {
            fs::remove(entry, removal);
        }
        if (removal) {
            log::logger()->warn("Clear cache: could not remove {}: {}", entry.string(), removal.message());
            ++done.failed;
        } else {
            ++done.removed;
        }
    }
    log::logger()->info("Cleared cache: {} removed, {} failed", done.removed, done.failed);
    return done;
}

} // namespace qm::windows
