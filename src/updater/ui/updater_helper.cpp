// The updater's helper process.
#include "updater/ui/updater_helper.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImageReader>
#include <QQuickWindow>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>

#include "ui/ui_engine.hpp"
#include "updater/appcast_check.hpp"
#include "updater/state.hpp"
#include "updater/ui/qt_updater_window.hpp"

namespace qm::updater::ui {

namespace {

constexpr int kPageDownloading = 3;
constexpr int kPageInstalled = 6;

bool is_regular_file(const std::string& path)
{
    struct stat info
    {
    };
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

const std::string& page_address(const AppcastItem& offer)
{
    return offer.link ? *offer.link : offer.url;
}

} // namespace

std::optional<std::string> helper_icon_path(const HelperConfig& config, const Environment& env)
{
    if (config.icon) {
        return config.icon;
    }
    if (auto appdir = env.get("APPDIR"); appdir && !appdir->empty()) {
        return *appdir + "/.DirIcon";
    }
    return std::nullopt;
}

Result<QImage> load_helper_icon(const std::string& path)
{
    QImageReader reader(QString::fromStdString(path));
    QImage image = reader.read();
    if (image.isNull()) {
        return make_error(reader.errorString().toStdString());
    }
    QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    if (rgba.isNull()) {
        return make_error("the image is too large");
    }
    return rgba;
}

HelperThread::HelperThread(std::function<void()> body)
    : thread_([done = done_, body = std::move(body)] {
          body();
          {
              std::lock_guard lock(done->mutex);
              done->done = true;
          }
          done->ended.notify_all();
      })
{
}

HelperThread::~HelperThread()
{
    if (wait_for(std::chrono::milliseconds(0))) {
        thread_.join();
    } else {
        thread_.detach();
    }
}

bool HelperThread::wait_for(std::chrono::milliseconds limit)
{
    std::unique_lock lock(done_->mutex);
    return done_->ended.wait_for(lock, limit, [this] { return done_->done; });
}

HelperDialogue::HelperDialogue(UpdaterWindow& window, const HelperRun& run, HelperSeams seams)
    : window_(window), run_(run), seams_(std::move(seams)),
      config_(std::make_shared<const HelperConfig>(run.config)),
      posts_(std::make_shared<QueuedWindowPosts>(window))
{
    // Decided once: a folder or a missing file is no target, and "Download…" opens the browser instead.
    if (run.config.install_path && is_regular_file(*run.config.install_path)) {
        install_target_ = run.config.install_path;
    }
}

HelperDialogue::~HelperDialogue()
{
    // The window may outlive the dialogue: its buttons then call nothing.
    auto& callbacks = window_.callbacks();
    for (auto* slot : {&callbacks.cancel_clicked, &callbacks.dismiss_clicked, &callbacks.close_requested,
                       &callbacks.skip_clicked, &callbacks.download_page_clicked, &callbacks.update_clicked,
                       &callbacks.install_clicked}) {
        slot->set(nullptr);
    }
    if (!finished_) {
        finish();
    }
}

bool HelperDialogue::open()
{
    const HelperConfig& config = *config_;
    window_.set_app_name(config.app_name.empty() ? QStringLiteral("This app")
                                                 : QString::fromStdString(config.app_name));
    window_.set_current_version(QString::fromStdString(config.app_version));
    window_.set_can_install(install_target_.has_value());
    window_.set_can_relaunch(run_.host_pid != 0 && run_.can_relaunch);

    if (const auto icon_path = helper_icon_path(config, *seams_.env)) {
        if (auto icon = load_helper_icon(*icon_path)) {
            window_.set_app_icon(*icon);
            window_.set_has_icon(true);
        } else {
            *seams_.err << "orvelcast: couldn't load the icon " << *icon_path << ": " << icon.error() << '\n';
        }
    }

    auto& callbacks = window_.callbacks();
    callbacks.cancel_clicked.set([this] { cancel_update(); });
    callbacks.dismiss_clicked.set([this] { cancel_update(); });
    callbacks.close_requested.set([this] { close_requested(); });
    callbacks.skip_clicked.set([this] { save_skipped_version(); });
    callbacks.download_page_clicked.set([this] { open_download_page_and_quit(); });
    callbacks.update_clicked.set([this] { start_update(); });
    callbacks.install_clicked.set([this] { schedule_relaunch(); });

    if (run_.interactive) {
        set_page(window_, 0);
        if (!window_.show()) {
            *seams_.err << "orvelcast: couldn't show the update window: the window system refused it\n";
            return false;
        }
    }
    return true;
}

void HelperDialogue::start_check()
{
    check_thread_ = std::make_unique<HelperThread>([config = config_, posts = posts_, session = session_,
                                                    interactive = run_.interactive, seams = seams_] {
        try {
            fetch_appcast(CheckRequest{config, posts, session, interactive, *seams.env, *seams.clock,
                                       *seams.err, seams.agent});
        } catch (const std::exception& error) {
            // A hidden helper whose check died would otherwise wait for nothing until the host ends.
            const std::string message = std::string("the update check failed: ") + error.what();
            *seams.err << "orvelcast: " << message << '\n';
            interactive ? posts->post_check_error(message) : posts->post_quit();
        }
    });
}

void HelperDialogue::finish(std::chrono::milliseconds limit)
{
    finished_ = true;
    {
        std::lock_guard lock(session_->mutex);
        cancel_requested_->store(true);
    }
    if (install_thread_) {
        (void)install_thread_->wait_for(limit);
    }
}

bool HelperDialogue::wait_for_threads(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const auto left = [&] {
        return std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                          deadline - std::chrono::steady_clock::now()));
    };
    const bool check = !check_thread_ || check_thread_->wait_for(left());
    const bool install = !install_thread_ || install_thread_->wait_for(left());
    return check && install;
}

void HelperDialogue::quit()
{
    QCoreApplication::quit();
}

std::vector<std::string> HelperDialogue::child_environment() const
{
    return seams_.child_environment ? seams_.child_environment() : current_environment();
}

void HelperDialogue::open_page(const AppcastItem& offer)
{
    (void)open_download_page(page_address(offer), child_environment(), *seams_.err);
}

void HelperDialogue::cancel_update()
{
    {
        // The install thread records its staged file under this lock, or removes it once the flag is set.
        std::lock_guard lock(session_->mutex);
        cancel_requested_->store(true);
        if (auto staged = std::exchange(session_->staged_path, std::nullopt)) {
            ::unlink(staged->c_str());
        }
    }
    quit();
}

void HelperDialogue::close_requested()
{
    cancel_update();
    window_.hide();
}

void HelperDialogue::save_skipped_version()
{
    {
        std::lock_guard lock(session_->mutex);
        if (session_->offer) {
            save_updater_state(*seams_.env, config_->app_name, "skipped_version", session_->offer->version,
                               *seams_.err);
        }
    }
    quit();
}

void HelperDialogue::open_download_page_and_quit()
{
    {
        std::lock_guard lock(session_->mutex);
        if (session_->offer) {
            open_page(*session_->offer);
        }
    }
    quit();
}

void HelperDialogue::start_update()
{
    std::optional<AppcastItem> offer;
    {
        std::lock_guard lock(session_->mutex);
        offer = session_->offer;
    }
    if (!offer) {
        return;
    }
    if (!install_target_) {
        open_page(*offer);
        quit();
        return;
    }
    if (install_thread_) {
        return; // the button goes with page 2; one download per dialogue
    }
    window_.set_progress(0);
    window_.set_progress_text(QStringLiteral("Connecting…"));
    set_page(window_, kPageDownloading);
    install_thread_ = std::make_unique<HelperThread>(
        [item = std::move(*offer), target = *install_target_, config = config_, posts = posts_,
         cancel = cancel_requested_, session = session_, seams = seams_] {
            try {
                install_update(InstallRequest{item, target, config, posts, cancel, session, *seams.env,
                                              *seams.progress_clock, *seams.err, seams.agent});
            } catch (const std::exception& error) {
                const std::string message = std::string("the download failed: ") + error.what();
                *seams.err << "orvelcast: " << message << '\n';
                posts->post_install_error(message, item.link.has_value());
            }
        });
}

void HelperDialogue::schedule_relaunch()
{
    if (!install_target_) {
        return;
    }
    std::optional<std::string> staged;
    bool has_link = false;
    {
        std::lock_guard lock(session_->mutex);
        staged = std::exchange(session_->staged_path, std::nullopt);
        has_link = session_->offer && session_->offer->link;
    }
    if (!staged) {
        return;
    }
    if (auto replaced = replace_install_target(*staged, *install_target_); !replaced) {
        *seams_.err << "orvelcast: " << replaced.error() << '\n';
        show_error(window_, replaced.error(), has_link);
        return;
    }
    if (!window_.can_relaunch()) {
        set_page(window_, kPageInstalled);
        return;
    }
    if (auto spawned = spawn_relaunch(run_.host_pid, *install_target_, child_environment()); !spawned) {
        *seams_.err << "orvelcast: " << spawned.error() << '\n';
        set_page(window_, kPageInstalled);
        return;
    }
    // The shell already waits for the host to go, so the new version never runs beside it.
    write_shutdown_line(seams_.shutdown_fd);
    quit();
}

int run_helper_dialogue(UpdaterWindow& window, const HelperRun& run, const HelperSeams& seams)
{
    HelperDialogue dialogue(window, run, seams);
    if (!dialogue.open()) {
        return 1;
    }
    dialogue.start_check();
    const int loop = QCoreApplication::exec();
    dialogue.finish();
    if (loop != 0) {
        *seams.err << "orvelcast: the event loop ended with status " << loop << '\n';
        return 1;
    }
    return 0;
}

void run_updater_helper_process(const HelperRun& run, const HelperSeams& seams)
{
    // The host may be gone when the shutdown line is written; a closed pipe must not end the helper.
    ::signal(SIGPIPE, SIG_IGN);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    static int argc = 1;
    static char name[] = "quillmarsh";
    static char* argv[] = {name, nullptr};
    // Never destroyed: the process ends below without unwinding, with its worker threads.
    auto* app = new QGuiApplication(argc, argv);
    app->setQuitOnLastWindowClosed(false);

    int status = 1;
    auto engine = qm::ui::UiEngine::create();
    if (!engine) {
        std::fprintf(stderr, "orvelcast: couldn't open the update window: %s\n", engine.error().c_str());
    } else if (auto window = QtUpdaterWindow::create(*engine.value()); !window) {
        std::fprintf(stderr, "orvelcast: couldn't open the update window: %s\n", window.error().c_str());
    } else {
        status = run_helper_dialogue(*window.value(), run, seams);
        (void)window.value().release();
    }
    if (engine) {
        (void)engine.value().release();
    }
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

} // namespace qm::updater::ui
