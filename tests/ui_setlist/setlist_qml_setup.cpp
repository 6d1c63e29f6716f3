// Qt Quick Test set-up of the setlist window tests: the UI types, one window's globals, setlist row models
// the tests fill as the program does, and a real setlist behind a window's signals.
#include "support/ocr_text.hpp"
#include "support/qml_test_setup.hpp"
#include "windows/setlist/setlist_handlers.hpp"
#include "windows/setlist/setlist_view.hpp"

#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QVariantList>
#include <QtQuickTest/quicktest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using qm::controller::SetlistRow;
using qm::windows::SetlistRowsModel;

// Records that from_variant refuses are left out without an error, so later rows move up: with
// records good, bad, good the result has two rows, and the third record is row 1.
std::vector<SetlistRow> rows_from(const QVariantList& records)
{
    std::vector<SetlistRow> rows;
    for (const QVariant& record : records) {
        SetlistRow row;
        if (qm::ui::RowTraits<SetlistRow>::from_variant(record, row)) {
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

// A QML window as the handlers see it: its root properties, and the rows model the fixture gave it.
class QmlSetlistWindow final : public qm::windows::SetlistWindowView
{
  public:
    // The view owns neither argument: root is watched through a QPointer, while rows is a plain
    // pointer and must outlive the view.
    QmlSetlistWindow(QObject* root, SetlistRowsModel* rows) : root_(root), rows_(rows) {}
    bool is_visible() const override { return root_ && root_->property("visible").toBool(); }
    void set_setlist_rows(std::vector<SetlistRow> rows) override { rows_->replace_rows(std::move(rows)); }
    // Once the root object is destroyed the getters answer 0 or false and the property setters do
    // nothing, so a handler can still call the view then.
    double list_scroll_y() const override { return root_ ? root_->property("list_scroll_y").toDouble() : 0; }
    void set_list_scroll_y(double y) override
    {
        if (root_) {
            root_->setProperty("list_scroll_y", y);
        }
    }
    double list_visible_height() const override
    {
        return root_ ? root_->property("list_visible_height").toDouble() : 0;
    }
    void set_editing_row(int row) override
    {
        if (root_) {
            root_->setProperty("editing_row", row);
        }
    }

  private:
    QPointer<QObject> root_;
    SetlistRowsModel* rows_;
};

// A real setlist with the window's Add, Sort and Clear behind a window's signals.
class SetlistRig : public QObject
{
    Q_OBJECT
  public:
    // The window gets the rows model before its signals are connected, so a handler run by a
    // signal always fills the model the window already shows.
    SetlistRig(QObject* window, QObject* parent) : QObject(parent)
    {
        window->setProperty("setlist_rows", QVariant::fromValue<QObject*>(&rows_));
        view_ = std::make_unique<QmlSetlistWindow>(window, &rows_);
        // The signals are declared in QML, so there is no C++ member to point at and the text form
        // of connect is needed. Signatures are matched at run time: if a parameter type differs
        // from the QML declaration, the connection fails with only a warning and the signal has no
        // effect.
        connect(window, SIGNAL(add_entry()), this, SLOT(add_entry()));
        connect(window, SIGNAL(sort_entries()), this, SLOT(sort_entries()));
        connect(window, SIGNAL(clear_setlist()), this, SLOT(clear_setlist()));
        connect(window, SIGNAL(rename_setlist_entry(int, QString)), this,
                SLOT(rename_setlist_entry(int, QString)));
        connect(window, SIGNAL(set_setlist_entry_time(QString, QString, QString, int, QString)), this,
                SLOT(set_setlist_entry_time(QString, QString, QString, int, QString)));
        connect(window, SIGNAL(remove_entry(int, QString)), this, SLOT(remove_entry(int, QString)));
    }

    // Entries as [title, offset] pairs; an offset that is not a number is NaN.
    Q_INVOKABLE void set_entries(const QVariantList& entries)
    {
        // Two parallel lists, one element each per entry: ["Intro", 12.5] and ["Outro", "x"] give
        // the titles Intro, Outro and the offsets 12.5, NaN. A missing offset also becomes NaN,
        // and a missing title an empty string.
        std::vector<std::string> titles;
        std::vector<double> offsets;
        for (const QVariant& entry : entries) {
            const QVariantList pair = entry.toList();
            titles.push_back(pair.value(0).toString().toStdString());
            bool number = false;
            const double offset = pair.value(1).toDouble(&number);
            offsets.push_back(number ? offset : std::numeric_limits<double>::quiet_NaN());
        }
        {
            // The lock ends with this block, so the refill below gets the setlist with its mutex
            // free.
            std::lock_guard lock(setlist_.mutex);
            setlist_.manager.replace_entries(std::move(titles), std::move(offsets));
        }
        qm::windows::setlist_refill(setlist_, *view_, 25.0);
    }
    Q_INVOKABLE QStringList titles()
    {
        std::lock_guard lock(setlist_.mutex);
        QStringList out;
        for (const auto& title : setlist_.manager.titles()) {
            out.push_back(QString::fromStdString(title));
        }
        return out;
    }
    Q_INVOKABLE QVariantList offsets()
    {
        std::lock_guard lock(setlist_.mutex);
        QVariantList out;
        for (double offset : setlist_.manager.offsets()) {
            // NaN is unequal even to itself, so it goes to QML as the text "NaN", which a test can
            // compare like any other value.
            out.push_back(std::isnan(offset) ? QVariant(QStringLiteral("NaN")) : QVariant(offset));
        }
        return out;
    }
    // Counts the rows the window's model holds, not the setlist's entries, so a test can check one
    // against the other.
    Q_INVOKABLE int row_count() const { return rows_.size(); }

  public slots:
    void add_entry() { qm::windows::setlist_add_entry(setlist_, view_.get(), 25.0); }
    void sort_entries() { qm::windows::setlist_sort_entries(setlist_, view_.get(), 25.0); }
    void clear_setlist() { qm::windows::setlist_clear(setlist_, view_.get()); }
    void rename_setlist_entry(int entry, const QString& title)
    {
        qm::windows::setlist_rename_entry(setlist_, view_.get(), entry, title.toStdString(), 25.0);
    }
    void set_setlist_entry_time(const QString& h, const QString& m, const QString& s, int entry,
                                const QString& f)
    {
        // The signal carries the entry between s and f, but the handler wants it first: ("1",
        // "02", "03", 4, "05") is passed on as 4, "1", "02", "03", "05". The four texts have one
        // type, so the compiler won't notice a swap.
        qm::windows::setlist_set_entry_time(setlist_, view_.get(), entry, h.toStdString(), m.toStdString(),
                                            s.toStdString(), f.toStdString(), 25.0);
    }
    void remove_entry(int row, const QString& title)
    {
        qm::windows::setlist_remove_entry(setlist_, view_.get(), row, title.toStdString(), 25.0);
    }

  private:
    // Members are destroyed in reverse order, so view_ goes before the rows_ it points to; keep it
    // declared last.
    qm::project::SharedSetlist setlist_;
    SetlistRowsModel rows_;
    std::unique_ptr<QmlSetlistWindow> view_;
};

class SetlistFixture : public QObject
{
    Q_OBJECT
  public:
    using QObject::QObject;

    // A model of setlist rows; lives as long as the test run.
    Q_INVOKABLE QObject* make_rows(const QVariantList& records)
    {
        // Each model is a separate heap object, so the pointers handed to QML stay valid when
        // held_ grows and moves its elements.
        held_.push_back(std::make_unique<SetlistRowsModel>(rows_from(records)));
        return held_.back().get();
    }
    Q_INVOKABLE bool replace_rows(QObject* model, const QVariantList& records)
    {
        // Null or an object of another type gives false and changes nothing. True means only that
        // the rows were replaced, even if some records were dropped.
        auto* rows = dynamic_cast<SetlistRowsModel*>(model);
        if (rows == nullptr) {
            return false;
        }
        rows->replace_rows(rows_from(records));
        return true;
    }
    // A real setlist behind `window`'s signals, owned by the window.
    Q_INVOKABLE QObject* attach_setlist(QObject* window) { return new SetlistRig(window, window); }
    Q_INVOKABLE QString output_path(const QString& name) const { return qm::test::test_output_path(name); }

    // What tesseract reads in a picture, or undefined when tesseract is not installed.
    Q_INVOKABLE QVariant read_text(const QString& picture) const { return qm::test::ocr_text(picture); }

  private:
    std::vector<std::unique_ptr<SetlistRowsModel>> held_;
};

class Setup : public qm::test::QmlTestSetup
{
  protected:
    void add_extras(QQmlEngine& engine, qm::ui::AppBridge&) override
    {
        // A context property does not own its object; the engine as parent deletes the fixture.
        engine.rootContext()->setContextProperty(QStringLiteral("fixture"), new SetlistFixture(&engine));
    }
};

} // namespace

// The macro supplies main() and creates the Setup. The .moc include after it is needed because the
// Q_OBJECT classes are defined in a .cpp file.
QUICK_TEST_MAIN_WITH_SETUP(quillmarsh_setlist_qml, Setup)

#include "setlist_qml_setup.moc"
