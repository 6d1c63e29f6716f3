// The update window as the updater's logic sees it: its thirteen properties, six callbacks and the close
// request, show, hide and resize; the UI thread's page changes (`set_page`, `show_error`) and the window
// size of each page.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <string>
#include <string_view>
#include <utility>

#include "ui/callback_slot.hpp"

namespace qm::updater::ui {

// Pages: 0 checking, 1 up to date, 2 update available, 3 downloading, 4 ready to install, 5 error,
// 6 installed.
inline constexpr int kPageUpToDate = 1;
inline constexpr int kPageUpdateAvailable = 2;
inline constexpr int kPageReadyToInstall = 4;
inline constexpr int kPageError = 5;

struct UpdaterWindowCallbacks
{
    qm::ui::CallbackSlot<void()> cancel_clicked;
    qm::ui::CallbackSlot<void()> dismiss_clicked;
    qm::ui::CallbackSlot<void()> update_clicked;
    qm::ui::CallbackSlot<void()> install_clicked;
    qm::ui::CallbackSlot<void()> download_page_clicked;
    qm::ui::CallbackSlot<void()> skip_clicked;
    // The window manager's close button.
    qm::ui::CallbackSlot<void()> close_requested;
};

// Thread-safe: no (UI thread only).
class UpdaterWindow
{
  public:
    virtual ~UpdaterWindow() = default;

    virtual void set_app_name(const QString& value) = 0;
    virtual void set_current_version(const QString& value) = 0;
    virtual void set_can_install(bool value) = 0;
    virtual void set_can_relaunch(bool value) = 0;
    virtual void set_app_icon(const QImage& value) = 0;
    virtual void set_has_icon(bool value) = 0;
    virtual void set_page(int value) = 0;
    virtual void set_new_version(const QString& value) = 0;
    virtual void set_release_notes(const QString& value) = 0;
    virtual void set_error_message(const QString& value) = 0;
    virtual void set_has_download_page(bool value) = 0;
    virtual void set_progress(float value) = 0;
    virtual void set_progress_text(const QString& value) = 0;

    virtual QString app_name() const = 0;
    virtual QString current_version() const = 0;
    virtual bool can_install() const = 0;
    virtual bool can_relaunch() const = 0;
    virtual QImage app_icon() const = 0;
    virtual bool has_icon() const = 0;
    virtual int page() const = 0;
    virtual QString new_version() const = 0;
    virtual QString release_notes() const = 0;
    virtual QString error_message() const = 0;
    virtual bool has_download_page() const = 0;
    virtual float progress() const = 0;
    virtual QString progress_text() const = 0;

    virtual UpdaterWindowCallbacks& callbacks() = 0;
    // False when the window could not be shown.
    virtual bool show() = 0;
    virtual void hide() = 0;
    virtual void resize(int width, int height) = 0;
    // The object that lives as long as the window, on its thread: posted changes find the window through it.
    virtual QObject* context() = 0;
};

// The window size of a page: 680 x 500 for an offered update, 540 x 210 for an error, else 540 x 170.
std::pair<int, int> page_size(int page);

// The message as the error page shows it: an ASCII lower-case first letter made upper case, and a
// final period unless the last byte is one ("" gives "."). Thread-safe: yes.
std::string error_sentence(std::string_view message);

// Sets `page`, then the page's size.
void set_page(UpdaterWindow& window, int page);

// The error page with the message as a sentence, whether it offers the download page, and the window
// shown (a failure to show it is ignored).
void show_error(UpdaterWindow& window, std::string_view message, bool has_download_page);

} // namespace qm::updater::ui
