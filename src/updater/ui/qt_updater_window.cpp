// The update window over its QML.
#include "updater/ui/qt_updater_window.hpp"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

#include <algorithm>

#include "ui/root_signals.hpp"
#include "ui/window_globals.hpp"

namespace qm::updater::ui {

namespace {

const char* const kSource = "qrc:/qm/qml/Quillmarsh/Updater/UpdaterWindow.qml";

} // namespace

Result<std::unique_ptr<QtUpdaterWindow>> QtUpdaterWindow::create(qm::ui::UiEngine& ui)
{
    qm::ui::WindowSpec spec{.source = QUrl(QString::fromLatin1(kSource)),
                            .dark_palette = qm::ui::StylePalette::desktop_prefers_dark()};
    auto host = qm::ui::WindowHost::create(ui, spec);
    if (!host) {
        return make_error(host.error());
    }
    std::unique_ptr<QtUpdaterWindow> window(new QtUpdaterWindow(std::move(host.value())));
    if (auto connected =
            qm::ui::connect_root_signals(window->window(), *window,
                                         {{SIGNAL(cancel_clicked()), SLOT(on_cancel_clicked())},
                                          {SIGNAL(dismiss_clicked()), SLOT(on_dismiss_clicked())},
                                          {SIGNAL(update_clicked()), SLOT(on_update_clicked())},
                                          {SIGNAL(install_clicked()), SLOT(on_install_clicked())},
                                          {SIGNAL(download_page_clicked()), SLOT(on_download_page_clicked())},
                                          {SIGNAL(skip_clicked()), SLOT(on_skip_clicked())}});
        !connected) {
        return make_error(connected.error());
    }
    // A page that needs more room than its window has (a long error message) grows the window: Qt 6.4
    // leaves a window below its minimum size where the window system does not hold it there.
    QQuickWindow* root = window->window();
    QtUpdaterWindow* self = window.get();
    QObject::connect(root, &QWindow::minimumWidthChanged, self, [self] { self->grow_to_minimum_later(); });
    QObject::connect(root, &QWindow::minimumHeightChanged, self, [self] { self->grow_to_minimum_later(); });
    // Filters run newest first: this one sees the close request before the host would hide the window.
    window->window()->installEventFilter(window.get());
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->installEventFilter(window.get());
    }
    return window;
}

QtUpdaterWindow::QtUpdaterWindow(std::unique_ptr<qm::ui::WindowHost> host) : host_(std::move(host)) {}

QtUpdaterWindow::~QtUpdaterWindow()
{
    // Off the window before it goes: its destruction still sends it events, and the filter must not
    // ask the half-destroyed window what it is.
    if (QQuickWindow* window = host_->window()) {
        window->removeEventFilter(this);
    }
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->removeEventFilter(this);
    }
}

bool QtUpdaterWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == host_->window() && event->type() == QEvent::Close) {
        // The logic decides whether the window goes; it hides it itself.
        event->ignore();
        callbacks_.close_requested.raise();
        return true;
    }
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) {
        host_->style_palette().set_dark(qm::ui::StylePalette::desktop_prefers_dark());
    }
    return QObject::eventFilter(watched, event);
}

void QtUpdaterWindow::set(const char* name, const QVariant& value)
{
    host_->set_root_property(name, value);
}

QVariant QtUpdaterWindow::get(const char* name) const
{
    return host_->root_property(name);
}

void QtUpdaterWindow::set_app_name(const QString& value)
{
    set("app_name", value);
}
void QtUpdaterWindow::set_current_version(const QString& value)
{
    set("current_version", value);
}
void QtUpdaterWindow::set_can_install(bool value)
{
    set("can_install", value);
}
void QtUpdaterWindow::set_can_relaunch(bool value)
{
    set("can_relaunch", value);
}
void QtUpdaterWindow::set_app_icon(const QImage& value)
{
    app_icon_ = value;
    set("app_icon_size", value.size());
    set("app_icon", QVariant::fromValue(value));
    if (QQuickWindow* w = window()) {
        w->setIcon(QIcon(QPixmap::fromImage(value)));
    }
}
void QtUpdaterWindow::set_has_icon(bool value)
{
    set("has_icon", value);
}
void QtUpdaterWindow::set_page(int value)
{
    set("page", value);
}
void QtUpdaterWindow::set_new_version(const QString& value)
{
    set("new_version", value);
}
void QtUpdaterWindow::set_release_notes(const QString& value)
{
    set("release_notes", value);
}
void QtUpdaterWindow::set_error_message(const QString& value)
{
    set("error_message", value);
}
void QtUpdaterWindow::set_has_download_page(bool value)
{
    set("has_download_page", value);
}
void QtUpdaterWindow::set_progress(float value)
{
    set("progress", static_cast<double>(value));
}
void QtUpdaterWindow::set_progress_text(const QString& value)
{
    set("progress_text", value);
}

QString QtUpdaterWindow::app_name() const
{
    return get("app_name").toString();
}
QString QtUpdaterWindow::current_version() const
{
    return get("current_version").toString();
}
bool QtUpdaterWindow::can_install() const
{
    return get("can_install").toBool();
}
bool QtUpdaterWindow::can_relaunch() const
{
    return get("can_relaunch").toBool();
}
bool QtUpdaterWindow::has_icon() const
{
    return get("has_icon").toBool();
}
int QtUpdaterWindow::page() const
{
    return get("page").toInt();
}
QString QtUpdaterWindow::new_version() const
{
    return get("new_version").toString();
}
QString QtUpdaterWindow::release_notes() const
{
    return get("release_notes").toString();
}
QString QtUpdaterWindow::error_message() const
{
    return get("error_message").toString();
}
bool QtUpdaterWindow::has_download_page() const
{
    return get("has_download_page").toBool();
}
float QtUpdaterWindow::progress() const
{
    return get("progress").toFloat();
}
QString QtUpdaterWindow::progress_text() const
{
    return get("progress_text").toString();
}

bool QtUpdaterWindow::show()
{
    host_->show();
    return host_->is_visible();
}

void QtUpdaterWindow::hide()
{
    host_->hide();
}

void QtUpdaterWindow::resize(int width, int height)
{
    if (QQuickWindow* w = window()) {
        // Exactly that size: the minimum of this moment may still be that of the old width's wrapping;
        // the page's own minimum, once laid out at the new width, grows the window if it must.
        w->resize(width, height);
        // The window system confirms the new size later, and the frame drawn before would lay the page
        // out at the old one: the long release notes would be wrapped twice.
        if (QQuickItem* content = w->contentItem()) {
            content->setSize(QSizeF(width, height));
        }
        grow_to_minimum_later();
    }
}

void QtUpdaterWindow::grow_to_minimum_later()
{
    // After the layout pass that changed it: within the pass, texts still wrapped at their old width
    // give passing minimums that are not the page's.
    if (grow_pending_) {
        return;
    }
    grow_pending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            grow_pending_ = false;
            grow_to_minimum();
        },
        Qt::QueuedConnection);
}

void QtUpdaterWindow::grow_to_minimum()
{
    if (QQuickWindow* w = window();
        w != nullptr && (w->width() < w->minimumWidth() || w->height() < w->minimumHeight())) {
        w->resize(std::max(w->width(), w->minimumWidth()), std::max(w->height(), w->minimumHeight()));
    }
}

} // namespace qm::updater::ui
