// Qt Quick Test set-up of the feedback window tests: one window's globals, the window's own backend tied
// to its root signals as the module ties it, posting into a recording network queue the tests read back.
#include "messages/service_command.hpp"
#include "messages/testing/recording_sender.hpp"
#include "net/support/support_commands.hpp"
#include "support/qml_test_setup.hpp"
#include "windows/feedback/feedback_window.hpp"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QVariantList>
#include <QVariantMap>
#include <QtQuickTest/quicktest.h>

#include <variant>

namespace {

using qm::support::SupportCommand;

class FeedbackFixture : public QObject
{
    Q_OBJECT
  public:
    using QObject::QObject;

    // The module's backend on the window's root signals, posting into this fixture's queue.
    Q_INVOKABLE bool attach_backend(QObject* window)
    {
        if (window == nullptr) {
            return false;
        }
        auto* backend = new qm::windows::FeedbackWindowBackend(&net_, nullptr, window);
        return bool(qm::windows::connect_feedback_window(*window, *backend));
    }

    // What reached the queue since the last call: {command: "submit", message, email} or
    // {command: "download"}; anything else as {command: "other"}.
    Q_INVOKABLE QVariantList take_posted()
    {
        QVariantList out;
        for (const qm::NetCommand& command : net_.take()) {
            const SupportCommand* typed = qm::service_command<SupportCommand>(command);
            if (typed == nullptr) {
                out.append(QVariantMap{{"command", "other"}});
            } else if (const auto* submit = std::get_if<qm::support::SubmitFeedback>(typed)) {
                out.append(QVariantMap{{"command", "submit"},
                                       {"message", QString::fromStdString(submit->message)},
                                       {"email", QString::fromStdString(submit->email)}});
            } else if (std::holds_alternative<qm::support::DownloadSupportClient>(*typed)) {
                out.append(QVariantMap{{"command", "download"}});
            } else {
                out.append(QVariantMap{{"command", "other"}});
            }
        }
        return out;
    }

    Q_INVOKABLE bool set_accessible_value(QQuickItem* item, const QString& text)
    {
        return qm::test::set_accessible_value(item, text);
    }

  private:
    qm::testing::RecordingNetSender net_;
};

class Setup : public qm::test::QmlTestSetup
{
  protected:
    void add_extras(QQmlEngine& engine, qm::ui::AppBridge&) override
    {
        engine.rootContext()->setContextProperty(QStringLiteral("fixture"), new FeedbackFixture(&engine));
    }
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(quillmarsh_feedback_qml, Setup)

#include "feedback_qml_setup.moc"
