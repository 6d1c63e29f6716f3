// Row models: replace_rows reports a difference as the fewest row signals (a row added in the middle is
// one rowsInserted), and views that follow the signals end with exactly the new rows.
#include "ui/list_models.hpp"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace qm::ui {
namespace {

// What a view sees: a copy of the rows kept up to date by the model's signals alone.
class Mirror : public QObject
{
  public:
    // Copies the rows once at the start, so it must be built after the model has its first rows
    // and before the edits under test. The handlers run directly inside each emit, so they read
    // the model as it stands at that signal.
    explicit Mirror(IntListModel& model) : model_(model), rows_(model.rows())
    {
        connect(&model, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex&, int first, int last) {
                    ++inserts;
                    for (int row = first; row <= last; ++row) {
                        // Rising order puts each row at its final index: for first 2 and last 3,
                        // row 2 goes in at 2, then row 3 right behind it.
                        rows_.insert(rows_.begin() + row, model_.value(row));
                    }
                });
        connect(&model, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex&, int first, int last) {
                    ++removes;
                    // Qt's last is inclusive while erase stops before its end, hence the + 1;
                    // first 40 and last 40 remove one row.
                    rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
                });
        connect(&model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& top_left, const QModelIndex& bottom_right) {
                    ++changes;
                    changed_rows += bottom_right.row() - top_left.row() + 1;
                    for (int row = top_left.row(); row <= bottom_right.row(); ++row) {
                        rows_[std::size_t(row)] = model_.value(row);
                    }
                });
        connect(&model, &QAbstractItemModel::modelReset, this, [this] {
            ++resets;
            // A reset recopies everything and would hide wrong row signals, so tests also check
            // the counters.
            rows_ = model_.rows();
        });
    }

    const std::vector<int>& rows() const { return rows_; }
    // Leaves out changed_rows, which counts rows and not signals: one dataChanged over rows 0 to 3
    // adds 1 to changes and 4 to changed_rows.
    int signal_count() const { return inserts + removes + changes + resets; }

    int inserts = 0;
    int removes = 0;
    int changes = 0;
    int changed_rows = 0;
    int resets = 0;

  private:
    IntListModel& model_;
    std::vector<int> rows_;
};

// Consecutive values, so range(10, 4) is 10, 11, 12, 13. The count must not be negative, as it is
// cast to an unsigned size.
std::vector<int> range(int first, int count)
{
    std::vector<int> rows;
    rows.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        rows.push_back(first + i);
    }
    return rows;
}

TEST(ListModelReplaceRows, ARowAddedInTheMiddleIsOneInsertion)
{
    IntListModel model(range(0, 10000));
    Mirror mirror(model);
    QSignalSpy counts(&model, &RowListModel::count_changed);
    std::vector<int> rows = range(0, 10000);
    // -1 occurs nowhere in 0 to 9999, so the 5000 rows behind it are the old ones moved down by
    // one, which a position-by-position comparison would report as changed.
    rows.insert(rows.begin() + 5000, -1);
    model.replace_rows(rows);
    EXPECT_EQ(mirror.inserts, 1);
    EXPECT_EQ(mirror.signal_count(), 1) << "no change to the rows after it";
    EXPECT_EQ(model.rows(), rows);
    EXPECT_EQ(mirror.rows(), rows);
    EXPECT_EQ(counts.count(), 1);
}

TEST(ListModelReplaceRows, ARowRemovedInTheMiddleIsOneRemoval)
{
    IntListModel model(range(0, 100));
    Mirror mirror(model);
    std::vector<int> rows = range(0, 100);
    rows.erase(rows.begin() + 40);
    model.replace_rows(rows);
    EXPECT_EQ(mirror.removes, 1);
    EXPECT_EQ(mirror.signal_count(), 1);
    EXPECT_EQ(mirror.rows(), rows);
}

TEST(ListModelReplaceRows, OneChangedRowIsOneChangeOfThatRow)
{
    IntListModel model(range(0, 100));
    Mirror mirror(model);
    QSignalSpy counts(&model, &RowListModel::count_changed);
    std::vector<int> rows = range(0, 100);
    rows[70] = -5;
    model.replace_rows(rows);
    EXPECT_EQ(mirror.changes, 1);
    EXPECT_EQ(mirror.changed_rows, 1);
    EXPECT_EQ(mirror.signal_count(), 1);
    EXPECT_EQ(mirror.rows(), rows);
    // The list still has 100 rows, so a changed value must not announce a new count.
    EXPECT_EQ(counts.count(), 0);
}

TEST(ListModelReplaceRows, TheSameRowsSignalNothing)
{
    IntListModel model(range(0, 100));
    Mirror mirror(model);
    model.replace_rows(range(0, 100));
    EXPECT_EQ(mirror.signal_count(), 0);
}

TEST(ListModelReplaceRows, AppendsGrowsAndClears)
{
    IntListModel model;
    Mirror mirror(model);
    model.replace_rows(range(0, 3));
    EXPECT_EQ(mirror.inserts, 1);
    // Rows 0, 1, 2 stay, and 3 and 4 arrive together as one more insertion.
    model.replace_rows(range(0, 5));
    EXPECT_EQ(mirror.inserts, 2);
    EXPECT_EQ(mirror.signal_count(), 2);
    // All five rows go in a single removal, not a reset; the next call then grows the model from
    // empty.
    model.replace_rows({});
    EXPECT_EQ(mirror.removes, 1);
    EXPECT_EQ(mirror.rows(), std::vector<int>{});
    model.replace_rows(range(10, 4));
    EXPECT_EQ(mirror.rows(), range(10, 4));
}

// Rows 0 to 3 share no value with 100 to 105, so the four existing rows change under one signal
// and the remaining two are inserted.
TEST(ListModelReplaceRows, AnotherListIsChangedInPlaceThenGrown)
{
    IntListModel model(range(0, 4));
    Mirror mirror(model);
    model.replace_rows(range(100, 6));
    EXPECT_EQ(mirror.changes, 1);
    EXPECT_EQ(mirror.changed_rows, 4);
    EXPECT_EQ(mirror.inserts, 1);
    EXPECT_EQ(mirror.rows(), range(100, 6));
}

TEST(ListModelReplaceRows, RandomEditsLeaveAViewWithTheNewRows)
{
    // The fixed seed gives the same edits on each run, so a failing round can be reproduced.
    std::mt19937 random(7);
    IntListModel model(range(0, 50));
    // Watches the model's signals and calls from here on, and ends the program at the first breach
    // of Qt's model rules.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    Mirror mirror(model);
    std::vector<int> rows = model.rows();
    for (int round = 0; round < 500; ++round) {
        const int edits = 1 + int(random() % 4);
        for (int e = 0; e < edits; ++e) {
            // An empty list gives 0, which avoids a remainder by zero and is still a valid place
            // to insert; erasing and overwriting need an existing row and check for one
            // themselves.
            const auto at = rows.empty() ? 0 : std::size_t(random() % rows.size());
            switch (random() % 4) {
            case 0:
                rows.insert(rows.begin() + std::ptrdiff_t(at), int(random() % 1000));
                break;
            case 1:
                if (!rows.empty()) {
                    rows.erase(rows.begin() + std::ptrdiff_t(at));
                }
                break;
            case 2:
                if (!rows.empty()) {
                    rows[at] = int(random() % 1000);
                }
                break;
            default:
                rows.push_back(int(random() % 1000));
                break;
            }
        }
        // One to four edits reach the model as a single new list, so it has to work out the
        // differences itself.
        model.replace_rows(rows);
        ASSERT_EQ(model.rows(), rows) << "round " << round;
        // The check above covers the stored rows; this one covers the signals, since the mirror
        // learns of edits through them alone.
        ASSERT_EQ(mirror.rows(), rows) << "round " << round;
    }
    EXPECT_EQ(mirror.resets, 0);
}

} // namespace
} // namespace qm::ui
