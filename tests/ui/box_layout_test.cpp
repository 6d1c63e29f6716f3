// Box layout teardown: no child signal reaches a layout once its destruction has begun.
#include "ui/box_layout.hpp"

#include "support/gui_app.hpp"

#include <QQuickItem>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace qm::ui {
namespace {

// Flags the start of its own destruction, which runs before the BoxLayout part is torn down.
class ProbeRow : public BoxRow
{
  public:
    explicit ProbeRow(bool* dying) : dying_(dying) {}
    ~ProbeRow() override { *dying_ = true; }

  private:
    bool* dying_;
};

struct TeardownCase
{
    const char* name;
    bool children_first;
    bool layout_visible;
};

void PrintTo(const TeardownCase& c, std::ostream* out)
{
    *out << c.name;
}

class BoxLayoutTeardown : public ::testing::TestWithParam<TeardownCase>
{
};

TEST_P(BoxLayoutTeardown, NoChildSignalReachesADyingLayout)
{
    qm::test::gui_app();
    const TeardownCase& c = GetParam();
    bool dying = false;
    int late_calls = 0;
    auto* row = new ProbeRow(&dying);
    row->setVisible(c.layout_visible);
    // Anything the layout recomputes shows up as one of these; none may fire after destruction began.
    const auto count_late = [&] {
        if (dying) {
            ++late_calls;
        }
    };
    QObject::connect(row, &BoxLayout::limits_changed, count_late);
    QObject::connect(row, &QQuickItem::implicitWidthChanged, count_late);
    QObject::connect(row, &QQuickItem::implicitHeightChanged, count_late);
    std::vector<QQuickItem*> children;
    for (int i = 0; i < 3; ++i) {
        auto* child = new QQuickItem(row);
        child->setImplicitWidth(10 + i);
        child->setImplicitHeight(20);
        // As text does when it leaves its window: a child that resizes once detached.
        QObject::connect(child, &QQuickItem::parentChanged, child, [child](QQuickItem* parent) {
            if (parent == nullptr) {
                child->setImplicitWidth(child->implicitWidth() + 100);
            }
        });
        children.push_back(child);
    }
    row->force_layout();
    EXPECT_EQ(row->width_limits().preferred, c.layout_visible ? 33 : 0);

    if (c.children_first) {
        for (QQuickItem* child : children) {
            delete child;
        }
        EXPECT_EQ(row->width_limits().preferred, 0) << "a live layout still follows its children";
    }
    delete row;
    EXPECT_EQ(late_calls, 0);
}

INSTANTIATE_TEST_SUITE_P(Orders, BoxLayoutTeardown,
                         ::testing::Values(TeardownCase{"ParentFirstVisible", false, true},
                                           TeardownCase{"ParentFirstHidden", false, false},
                                           TeardownCase{"ChildrenFirstVisible", true, true},
                                           TeardownCase{"ChildrenFirstHidden", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qm::ui
