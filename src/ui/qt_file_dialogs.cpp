// The file dialogs and the message box on QtQuick.Dialogs.
#include "ui/qt_file_dialogs.hpp"

#include <QColor>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QStandardPaths>
#include <QUrl>
#include <QVariant>

#include <spdlog/spdlog.h>

#include <optional>

namespace qm::ui {

namespace {

// QtQuick.Dialogs' FileDialog.OpenFile and FileDialog.SaveFile; MessageDialog.Ok.
constexpr int kOpenFile = 0;
constexpr int kSaveFile = 2;
constexpr int kOkButton = 0x00000400;

constexpr const char* kFileDialogQml = "import QtQuick\nimport QtQuick.Dialogs\nFileDialog {}\n";
constexpr const char* kMessageDialogQml = "import QtQuick\nimport QtQuick.Dialogs\nMessageDialog {}\n";

// One open dialog's answer: the first of accepted, rejected or destroyed runs the callback once.
class DialogAnswer final : public QObject
{
    Q_OBJECT

  public:
    DialogAnswer(QObject* dialog, QObject* owner, std::function<void(bool accepted)> answered)
        : QObject(owner), dialog_(dialog), answered_(std::move(answered))
    {
        QObject::connect(dialog, SIGNAL(accepted()), this, SLOT(on_accepted()));
        QObject::connect(dialog, SIGNAL(rejected()), this, SLOT(on_rejected()));
        QObject::connect(dialog, &QObject::destroyed, this, [this] {
            dialog_ = nullptr;
            finish(false);
        });
    }

  public slots:
    void on_accepted() { finish(true); }
    void on_rejected() { finish(false); }

  private:
    void finish(bool accepted)
    {
        if (!answered_) {
            return;
        }
        auto answered = std::move(answered_);
        answered_ = nullptr;
        answered(accepted);
        if (QObject* dialog = dialog_) {
            dialog_ = nullptr;
            dialog->deleteLater();
        }
        deleteLater();
    }

    QObject* dialog_;
    std::function<void(bool)> answered_;
};

QUrl folder_url(const std::filesystem::path& folder)
{
    return QUrl::fromLocalFile(
        QString::fromStdString(std::filesystem::absolute(folder).lexically_normal().string()));
}

// Qt's own file dialog, shown where the platform offers none, draws its folder path bar on a fixed
// white rectangle in the Basic style while the folder names take the window's palette: over a dark
// window the path would read white on white. The bar takes the palette's base colour instead, as the
// dialog's text fields do.
void fill_path_bars_from_palette(QWindow& window)
{
    for (QQuickItem* bar : window.findChildren<QQuickItem*>()) {
        if (!bar->inherits("QQuickFolderBreadcrumbBar")) {
            continue;
        }
        auto* background = bar->property("background").value<QQuickItem*>();
        if (background == nullptr || !background->property("color").canConvert<QColor>()) {
            continue;
        }
        QQmlExpression base(qmlContext(bar), bar, QStringLiteral("palette.base"));
        const QVariant colour = base.evaluate();
        if (!base.hasError() && colour.canConvert<QColor>()) {
            background->setProperty("color", colour);
        }
    }
}

// The local file a dialog's answer names. Qt's own dialog gives a name typed into its file name field as
// its folder's path and the name, without a scheme ("/folder/name.csv"; "///name.csv" in the root
// folder), where a picked file is a file URL. Such a text that Qt's parser split at a '?' or '#' is
// refused, not cut short.
std::optional<std::filesystem::path> chosen_local_path(const QUrl& url)
{
    if (url.isLocalFile()) {
        return std::filesystem::path(url.toLocalFile().toStdString());
    }
    const QString path = url.path(QUrl::FullyDecoded);
    if (url.scheme().isEmpty() && url.host().isEmpty() && !url.hasQuery() && !url.hasFragment() &&
        path.startsWith(QLatin1Char('/'))) {
        return std::filesystem::path(path.toStdString());
    }
    return std::nullopt;
}

} // namespace

QStringList dialog_name_filters(const std::vector<project::FileFilter>& filters)
{
    QStringList texts;
    for (const auto& filter : filters) {
        QStringList patterns;
        for (const auto& extension : filter.extensions) {
            patterns << QStringLiteral("*.") + QString::fromStdString(extension);
        }
        texts << QString::fromStdString(filter.name) + QStringLiteral(" (") +
                     patterns.join(QLatin1Char(' ')) + QStringLiteral(")");
    }
    return texts;
}

QtFileDialogs::QtFileDialogs(QQmlEngine& engine, std::function<QWindow*()> parent_window)
    : engine_(engine), parent_window_(std::move(parent_window)), owner_(std::make_unique<QObject>())
{
}

QtFileDialogs::~QtFileDialogs() = default;

QObject* QtFileDialogs::create(const char* qml)
{
    QQmlComponent component(&engine_);
    component.setData(QByteArray(qml), QUrl(QStringLiteral("qrc:/qm/dialogs.qml")));
    QObject* dialog = component.create();
    if (dialog == nullptr) {
        spdlog::error("Failed to create a dialog: {}", component.errorString().toStdString());
        return nullptr;
    }
    dialog->setParent(owner_.get());
    if (QWindow* window = parent_window_ ? parent_window_() : nullptr) {
        dialog->setProperty("parentWindow", QVariant::fromValue(window));
    }
    return dialog;
}

void QtFileDialogs::show_file_dialog(int file_mode, const project::FileDialogRequest& request,
                                     project::FileChosen done)
{
    QObject* dialog = create(kFileDialogQml);
    if (dialog == nullptr) {
        done(std::nullopt);
        return;
    }
    dialog->setProperty("fileMode", file_mode);
    // Qt's own dialog labels its accept button "Open" in either mode.
    if (file_mode == kSaveFile) {
        dialog->setProperty("acceptLabel", QStringLiteral("Save"));
    }
    dialog->setProperty("nameFilters", dialog_name_filters(request.filters));
    dialog->setProperty("currentFolder", folder_url(request.start_folder));
    if (!request.proposed_name.empty()) {
        dialog->setProperty("selectedFile", folder_url(request.start_folder / request.proposed_name));
    }
    QPointer<QObject> watched(dialog);
    new DialogAnswer(dialog, owner_.get(), [watched, done = std::move(done)](bool accepted) {
        if (!accepted || watched.isNull()) {
            done(std::nullopt);
            return;
        }
        const QUrl url = watched->property("selectedFile").toUrl();
        auto chosen = chosen_local_path(url);
        if (!chosen && url.isEmpty()) {
            spdlog::error("Failed to use the chosen file: the dialog named none");
        } else if (!chosen) {
            spdlog::error("Failed to use the chosen file: {} is not a local file",
                          url.toString().toStdString());
        }
        done(std::move(chosen));
    });
    QMetaObject::invokeMethod(dialog, "open");
    if (QWindow* window = parent_window_ ? parent_window_() : nullptr) {
        fill_path_bars_from_palette(*window);
    }
}

void QtFileDialogs::open_file(const project::FileDialogRequest& request, project::FileChosen done)
{
    show_file_dialog(kOpenFile, request, std::move(done));
}

void QtFileDialogs::save_file(const project::FileDialogRequest& request, project::FileChosen done)
{
    show_file_dialog(kSaveFile, request, std::move(done));
}

void QtFileDialogs::message_box(const std::string& title, const std::string& text, std::function<void()> done)
{
    QObject* dialog = create(kMessageDialogQml);
    if (dialog == nullptr) {
        done();
        return;
    }
    dialog->setProperty("title", QString::fromStdString(title));
    dialog->setProperty("text", QString::fromStdString(text));
    dialog->setProperty("buttons", kOkButton);
    new DialogAnswer(dialog, owner_.get(), [done = std::move(done)](bool) { done(); });
    QMetaObject::invokeMethod(dialog, "open");
}

std::filesystem::path QtFileDialogs::documents_folder() const
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return folder.isEmpty() ? std::filesystem::path(".") : std::filesystem::path(folder.toStdString());
}

std::vector<QObject*> QtFileDialogs::open_dialogs() const
{
    std::vector<QObject*> dialogs;
    for (QObject* child : owner_->children()) {
        if (dynamic_cast<DialogAnswer*>(child) == nullptr) {
            dialogs.push_back(child);
        }
    }
    return dialogs;
}

} // namespace qm::ui

#include "qt_file_dialogs.moc"
