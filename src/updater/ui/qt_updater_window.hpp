// The update window over its QML (Quillmarsh.Updater's UpdaterWindow): the properties as root properties,
// the root signals relayed to the callbacks, the close request kept from hiding the window, and the
// dark or light look following the desktop's.
#pragma once

#include <QEvent>
#include <QImage>
#include <QObject>

#include <memory>

#include "ui/ui_engine.hpp"
#include "ui/window_host.hpp"
#include "updater/ui/updater_window.hpp"
#include "util/result.hpp"

namespace qm::updater::ui {

// Thread-safe: no (UI thread only).
class QtUpdaterWindow final : public QObject, public UpdaterWindow
{
    Q_OBJECT

  public:
    // Hidden, on page 0, dark when the desktop prefers it; fails when the QML cannot be built.
    static Result<std::unique_ptr<QtUpdaterWindow>> create(qm::ui::UiEngine& ui);
    ~QtUpdaterWindow() override;

    void set_app_name(const QString& value) override;
    void set_current_version(const QString& value) override;
    void set_can_install(bool value) override;
    void set_can_relaunch(bool value) override;
    void set_app_icon(const QImage& value) override;
    void set_has_icon(bool value) override;
    void set_page(int value) override;
    void set_new_version(const QString& value) override;
    void set_release_notes(const QString& value) override;
    void set_error_message(const QString& value) override;
    void set_has_download_page(bool value) override;
    void set_progress(float value) override;
    void set_progress_text(const QString& value) override;

    QString app_name() const override;
    QString current_version() const override;
    bool can_install() const override;
    bool can_relaunch() const override;
    QImage app_icon() const override { return app_icon_; }
    bool has_icon() const override;
    int page() const override;
    QString new_version() const override;
    QString release_notes() const override;
    QString error_message() const override;
    bool has_download_page() const override;
    float progress() const override;
    QString progress_text() const override;

    UpdaterWindowCallbacks& callbacks() override { return callbacks_; }
    bool show() override;
    void hide() override;
    // The page's minimum size, once it is laid out, may grow the window beyond it.
    void resize(int width, int height) override;
    QObject* context() override { return this; }

    qm::ui::WindowHost& host() { return *host_; }
    QQuickWindow* window() const { return host_->window(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private slots:
    void on_cancel_clicked() { callbacks_.cancel_clicked.raise(); }
    void on_dismiss_clicked() { callbacks_.dismiss_clicked.raise(); }
    void on_update_clicked() { callbacks_.update_clicked.raise(); }
    void on_install_clicked() { callbacks_.install_clicked.raise(); }
    void on_download_page_clicked() { callbacks_.download_page_clicked.raise(); }
    void on_skip_clicked() { callbacks_.skip_clicked.raise(); }

  private:
    explicit QtUpdaterWindow(std::unique_ptr<qm::ui::WindowHost> host);
    void grow_to_minimum_later();
    void grow_to_minimum();
    void set(const char* name, const QVariant& value);
    QVariant get(const char* name) const;

    std::unique_ptr<qm::ui::WindowHost> host_;
    QImage app_icon_;
    UpdaterWindowCallbacks callbacks_;
    bool grow_pending_ = false;
};

} // namespace qm::updater::ui
