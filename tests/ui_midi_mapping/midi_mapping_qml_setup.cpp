// Qt Quick Test set-up of the MIDI Mapping window tests: one window's globals, the window's own backend
// tied to its root signals as the module ties it, telling a MIDI thread that records what it is told.
#include "midi/midi_devices.hpp"
#include "support/ocr_text.hpp"
#include "support/qml_test_setup.hpp"
#include "windows/midi_mapping/midi_mapping_window.hpp"

#include <QQmlContext>
#include <QQmlEngine>
#include <QStringList>
#include <QVariant>
#include <QtQuickTest/quicktest.h>

#include <fmt/format.h>

#include <memory>
#include <string>
#include <variant>

namespace {

// The learn commands the MIDI thread is given: "learn <key> <deck> <value>" and "stop".
class LearnLog final : public qm::midi::MidiDevices
{
  public:
    void start(qm::midi::MidiInput) override {}
    void set_output_device(const std::string&) override {}
    void set_input_device(const std::string&) override {}
    void close_devices() override {}
    void set_clock_enabled(bool) override {}
    void set_timecode_enabled(bool) override {}
    void start_learning(qm::MediatorMessage action) override
    {
        std::string line = "learn other";
        if (const auto* number = std::get_if<qm::mediator_message::Numeric>(&action)) {
            line = fmt::format("learn number {} {}", number->key, number->value);
        } else if (const auto* text = std::get_if<qm::mediator_message::String>(&action)) {
            line = fmt::format("learn text {} deck {}", text->key, text->deck);
        }
        lines.append(QString::fromStdString(line));
    }
    void stop_learning() override { lines.append(QStringLiteral("stop")); }
    void stop() override {}
    std::shared_ptr<qm::midi::MidiOutSink> output_sink() override { return nullptr; }

    QStringList lines;
};

class MidiMappingFixture : public QObject
{
    Q_OBJECT
  public:
    using QObject::QObject;

    // The module's backend on the window's root signals.
    Q_INVOKABLE bool attach_backend(QObject* window)
    {
        if (window == nullptr) {
            return false;
        }
        auto* backend = new qm::windows::MidiMappingWindowBackend(log_, nullptr, window);
        return bool(qm::windows::connect_midi_mapping_window(*window, *backend));
    }

    // What the MIDI thread was told since the last call.
    Q_INVOKABLE QStringList take_told()
    {
        QStringList out;
        out.swap(log_->lines);
        return out;
    }

    Q_INVOKABLE QString output_path(const QString& name) const { return qm::test::test_output_path(name); }
    // What text recognition reads in the picture; undefined without tesseract.
    Q_INVOKABLE QVariant read_text(const QString& picture) const { return qm::test::ocr_text(picture); }

  private:
    std::shared_ptr<LearnLog> log_ = std::make_shared<LearnLog>();
};

class Setup : public qm::test::QmlTestSetup
{
  protected:
    void add_extras(QQmlEngine& engine, qm::ui::AppBridge&) override
    {
        engine.rootContext()->setContextProperty(QStringLiteral("fixture"), new MidiMappingFixture(&engine));
    }
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(quillmarsh_midi_mapping_qml, Setup)

#include "midi_mapping_qml_setup.moc"
