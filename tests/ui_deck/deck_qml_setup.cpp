// Qt Quick Test set-up of the deck widget tests: the UI types, one window's globals, cue models, the
// Control window's backend with a recording network sender, and a deck window's backend that records.
#include "feed/processing/live_deck_state.hpp"
#include "messages/service_command.hpp"
#include "messages/testing/recording_sender.hpp"
#include "net/brv/brv_commands.hpp"
#include "net/brv/deck_command.hpp"
#include "support/qml_test_setup.hpp"
#include "ui/app_bridge.hpp"
#include "ui/list_models.hpp"
#include "windows/control/control_window.hpp"
#include "windows/deck/deck_windows.hpp"

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QQmlContext>
#include <QQmlEngine>
#include <QStringList>
#include <QVariantList>
#include <QtQuickTest/quicktest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

namespace {

using qm::test::cue_rows_from;

// Cue models as the program fills them; QML can only edit rows that already exist.
class CueModels : public QObject
{
    Q_OBJECT
  public:
    CueModels(qm::ui::AppBridge* bridge, QObject* parent) : QObject(parent), bridge_(bridge) {}

    // Replaces the rows of the deck's feed cue model in place, as a new cue file would.
    Q_INVOKABLE bool set_track_cues(int row, const QVariantList& records)
    {
        const qm::ui::DeckValues* deck = bridge_->deck(row);
        return deck != nullptr && qm::test::replace_cue_rows(deck->track_cues(), records);
    }

    // Puts a new model into the deck's row, as a track change does.
    Q_INVOKABLE bool replace_track_cues_model(int row, const QVariantList& records)
    {
        qm::ui::DeckValues* deck = bridge_->deck(row);
        if (deck == nullptr) {
            return false;
        }
        deck->set_track_cues(qm::ui::make_cue_rows(cue_rows_from(records)));
        return true;
    }

    // A model of cue rows for a host to hand to a component; lives as long as the test run.
    Q_INVOKABLE QObject* make_cues(const QVariantList& records)
    {
        held_.push_back(qm::ui::make_cue_rows(cue_rows_from(records)));
        return held_.back().get();
    }

  private:
    qm::ui::AppBridge* bridge_;
    std::vector<qm::ui::CueRowsPtr> held_;
};

// The Control window's real backend over a live routing the tests set and a network sender that keeps
// what was posted, so a test follows a press to the datagram the network thread would send.
class ControlFixture : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qm::windows::ControlWindowBackend* backend READ backend CONSTANT)

  public:
    explicit ControlFixture(QObject* parent)
        : QObject(parent), live_(std::make_shared<qm::feed::LiveDeckState>()),
          backend_(new qm::windows::ControlWindowBackend(live_, &sender_, this))
    {
    }

    qm::windows::ControlWindowBackend* backend() const { return backend_; }

    // Viewer deck `deck` (1-6) fed by deck `source_deck` of the gateway at `source_id` (an IPv4
    // address as a number).
    Q_INVOKABLE void route(int deck, int source_id, int source_deck)
    {
        qm::feed::DeckRouting routing = live_->routing();
        routing.decks.at(std::size_t(deck - 1)) = {std::uint32_t(source_id), std::uint8_t(source_deck)};
        live_->publish_routing(routing);
    }

    // Every datagram posted since the last call, as [host, port, payload in hex]; anything else posted
    // reads as an empty entry.
    Q_INVOKABLE QVariantList take_sent()
    {
        QVariantList sent;
        for (const qm::NetCommand& command : sender_.take()) {
            const qm::brv::SendUdp* udp = nullptr;
            if (const auto* to = std::get_if<qm::net_command::ToService>(&command)) {
                using Body = qm::TypedCommandBody<qm::brv::FeedGroupCommand>;
                if (const auto* body = dynamic_cast<const Body*>(to->body.get())) {
                    udp = std::get_if<qm::brv::SendUdp>(&body->command());
                }
            }
            if (udp == nullptr) {
                sent.push_back(QVariantList{});
                continue;
            }
            const QByteArray payload(reinterpret_cast<const char*>(udp->payload.data()),
                                     qsizetype(udp->payload.size()));
            sent.push_back(QVariantList{QString::fromStdString(udp->host), int(udp->port),
                                        QString::fromLatin1(payload.toHex())});
        }
        return sent;
    }

    // The payload, in hex, of the deck command (command, value) for source deck `source_deck`.
    Q_INVOKABLE QString datagram(const QString& command, int value, int source_deck) const
    {
        auto bytes = qm::brv::deck_command_datagram(command.toStdString(), value, std::uint8_t(source_deck));
        if (!bytes) {
            return {};
        }
        return QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size())).toHex());
    }

  private:
    std::shared_ptr<qm::feed::LiveDeckState> live_;
    qm::testing::RecordingSender<qm::NetCommand> sender_;
    qm::windows::ControlWindowBackend* backend_;
};

// A deck window's backend that keeps what its QML asked for instead of acting on a window. QML calls
// the most derived of same-named invokables, so these replace the backend's own.
class RecordingDeckWindowBackend : public qm::windows::DeckWindowBackend
{
    Q_OBJECT
  public:
    using DeckWindowBackend::DeckWindowBackend;

    Q_INVOKABLE void start_drag() { calls_.push_back(QStringLiteral("start_drag")); }
    Q_INVOKABLE void hide_window() { calls_.push_back(QStringLiteral("hide_window")); }
    Q_INVOKABLE void resize_to(double width, double height)
    {
        calls_.push_back(QStringLiteral("resize_to %1 %2").arg(width).arg(height));
    }
    Q_INVOKABLE void resize_requested(int direction)
    {
        calls_.push_back(QStringLiteral("resize_requested %1").arg(direction));
    }

    // The calls since the last take, as texts ("resize_to 410 220").
    Q_INVOKABLE QStringList take_calls() { return std::exchange(calls_, {}); }

  private:
    QStringList calls_;
};

// What the deck window and readout tests need of C++: the window's backend, pictures in the deck's
// image rows, the process's default locale, and where screenshots go.
class DeckWindowFixture : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qm::windows::DeckWindowBackend* backend READ backend CONSTANT)

  public:
    DeckWindowFixture(qm::ui::AppBridge* bridge, QObject* parent)
        : QObject(parent), bridge_(bridge), backend_(new RecordingDeckWindowBackend(this))
    {
    }

    qm::windows::DeckWindowBackend* backend() const { return backend_; }

    Q_INVOKABLE QStringList take_calls() { return backend_->take_calls(); }

    // A 1024 x 64 overview in one flat colour, so a screenshot tells shaded from unshaded pixels, and
    // a zoomed waveform picture: a band of the colour across black.
    Q_INVOKABLE bool set_pictures(int row, const QColor& colour)
    {
        qm::ui::DeckValues* deck = bridge_->deck(row);
        if (deck == nullptr) {
            return false;
        }
        QImage overview(1024, 64, QImage::Format_ARGB32_Premultiplied);
        overview.fill(colour);
        deck->set_window_image(overview);
        QImage waveform(800, 200, QImage::Format_ARGB32_Premultiplied);
        waveform.fill(Qt::black);
        QPainter painter(&waveform);
        painter.fillRect(0, 60, 800, 80, colour);
        painter.end();
        deck->set_waveform_image(waveform);
        return true;
    }

    Q_INVOKABLE void clear_pictures(int row)
    {
        if (qm::ui::DeckValues* deck = bridge_->deck(row)) {
            deck->set_window_image(QImage());
            deck->set_waveform_image(QImage());
        }
    }

    // The default locale that new bindings read through Qt.locale(); an empty name restores "C".
    Q_INVOKABLE void set_default_locale(const QString& name)
    {
        QLocale::setDefault(name.isEmpty() ? QLocale::c() : QLocale(name));
    }

    Q_INVOKABLE QString output_path(const QString& name) const { return qm::test::test_output_path(name); }

  private:
    qm::ui::AppBridge* bridge_;
    RecordingDeckWindowBackend* backend_;
};

class Setup : public qm::test::QmlTestSetup
{
  protected:
    void add_extras(QQmlEngine& engine, qm::ui::AppBridge& bridge) override
    {
        engine.rootContext()->setContextProperty(QStringLiteral("cue_models"),
                                                 new CueModels(&bridge, &engine));
        engine.rootContext()->setContextProperty(QStringLiteral("control_fixture"),
                                                 new ControlFixture(&engine));
        engine.rootContext()->setContextProperty(QStringLiteral("deck_window_fixture"),
                                                 new DeckWindowFixture(&bridge, &engine));
    }
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(quillmarsh_deck_qml, Setup)

#include "deck_qml_setup.moc"
