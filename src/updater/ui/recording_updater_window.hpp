// A recording update window for tests: the properties as values, and every write, show, hide and resize
// in order.
#pragma once

#include <QObject>

#include <memory>
#include <string>
#include <vector>

#include "updater/ui/updater_window.hpp"

namespace qm::updater::ui {

class RecordingUpdaterWindow final : public UpdaterWindow
{
  public:
    void set_app_name(const QString& value) override { record("app_name", app_name_ = value); }
    void set_current_version(const QString& value) override
    {
        record("current_version", current_version_ = value);
    }
    void set_can_install(bool value) override { record("can_install", can_install_ = value); }
    void set_can_relaunch(bool value) override { record("can_relaunch", can_relaunch_ = value); }
    void set_app_icon(const QImage& value) override
    {
        app_icon_ = value;
        calls.push_back("app_icon");
    }
    void set_has_icon(bool value) override { record("has_icon", has_icon_ = value); }
    void set_page(int value) override { record("page", QString::number(page_ = value)); }
    void set_new_version(const QString& value) override { record("new_version", new_version_ = value); }
    void set_release_notes(const QString& value) override { record("release_notes", release_notes_ = value); }
    void set_error_message(const QString& value) override { record("error_message", error_message_ = value); }
    void set_has_download_page(bool value) override
    {
        record("has_download_page", has_download_page_ = value);
    }
    void set_progress(float value) override { record("progress", QString::number(progress_ = value)); }
    void set_progress_text(const QString& value) override { record("progress_text", progress_text_ = value); }

    QString app_name() const override { return app_name_; }
    QString current_version() const override { return current_version_; }
    bool can_install() const override { return can_install_; }
    bool can_relaunch() const override { return can_relaunch_; }
    QImage app_icon() const override { return app_icon_; }
    bool has_icon() const override { return has_icon_; }
    int page() const override { return page_; }
    QString new_version() const override { return new_version_; }
    QString release_notes() const override { return release_notes_; }
    QString error_message() const override { return error_message_; }
    bool has_download_page() const override { return has_download_page_; }
    float progress() const override { return progress_; }
    QString progress_text() const override { return progress_text_; }

    UpdaterWindowCallbacks& callbacks() override { return callbacks_; }
    bool show() override
    {
        calls.push_back("show");
        return show_result;
    }
    void hide() override { calls.push_back("hide"); }
    void resize(int width, int height) override
    {
        calls.push_back("resize " + std::to_string(width) + "x" + std::to_string(height));
    }
    QObject* context() override { return context_.get(); }

    // Drops the context object, as the window's own end would.
    void drop_context() { context_.reset(); }

    std::vector<std::string> calls;
    bool show_result = true;

  private:
    void record(const char* name, const QString& value)
    {
        calls.push_back(std::string(name) + " " + value.toStdString());
    }
    void record(const char* name, bool value)
    {
        calls.push_back(std::string(name) + (value ? " true" : " false"));
    }

    QString app_name_;
    QString current_version_;
    bool can_install_ = false;
    bool can_relaunch_ = false;
    QImage app_icon_;
    bool has_icon_ = false;
    int page_ = 0;
    QString new_version_;
    QString release_notes_;
    QString error_message_;
    bool has_download_page_ = false;
    float progress_ = 0;
    QString progress_text_;
    UpdaterWindowCallbacks callbacks_;
    std::unique_ptr<QObject> context_ = std::make_unique<QObject>();
};

} // namespace qm::updater::ui
