// BoxRow and BoxColumn: child watching, limit reporting and placement through the box solver.
#include "ui/box_layout.hpp"

#include <QQmlEngine>

#include <algorithm>
#include <vector>

namespace qm::ui {
namespace {

// Bounds the passes a box may request from itself in a row, so that children whose wishes keep
// changing with their size cannot keep it laying out forever.
constexpr int kMaxRepeatedPasses = 4;

BoxAlignment to_solver(BoxLayout::Alignment alignment)
{
    switch (alignment) {
    case BoxLayout::Start:
        return BoxAlignment::Start;
    case BoxLayout::Center:
        return BoxAlignment::Center;
    case BoxLayout::End:
        return BoxAlignment::End;
    }
    // Reached for a number outside the enumeration, which then counts as Start.
    return BoxAlignment::Start;
}

// With create false the result is null for an item that has no attached object yet, so callers
// must check it.
BoxAttached* attached_of(QQuickItem* item, bool create)
{
    return qobject_cast<BoxAttached*>(qmlAttachedPropertiesObject<Box>(item, create));
}

// A negative attached value means not set, while 0 is a real choice: with an implicit width of
// 120, an attached 0 gives 0 and an attached -1 gives 120.
double chosen(double attached_value, double item_value)
{
    return attached_value >= 0 ? attached_value : item_value;
}

} // namespace

BoxAttached* Box::qmlAttachedProperties(QObject* object)
{
    return new BoxAttached(object);
}

BoxLayout::BoxLayout(Qt::Orientation orientation, QQuickItem* parent)
    : QQuickItem(parent), orientation_(orientation)
{
}

BoxLayout::~BoxLayout()
{
    // The QQuickItem destructor still detaches the children, and their signals would otherwise
    // reach invalidate() on an object that is no longer a BoxLayout.
    for (QQuickItem* child : childItems()) {
        unwatch(child);
    }
}

// The field is stored before the signal and before invalidate(), which computes the limits from
// it.
#define QM_BOX_SETTER(setter, field)                                                                         \
    void BoxLayout::setter(double value)                                                                     \
    {                                                                                                        \
        if (value == field) {                                                                                \
            return;                                                                                          \
        }                                                                                                    \
        field = value;                                                                                       \
        emit settings_changed();                                                                             \
        invalidate();                                                                                        \
    }
QM_BOX_SETTER(set_spacing, spacing_)
QM_BOX_SETTER(set_left_padding, left_padding_)
QM_BOX_SETTER(set_top_padding, top_padding_)
QM_BOX_SETTER(set_right_padding, right_padding_)
QM_BOX_SETTER(set_bottom_padding, bottom_padding_)
#undef QM_BOX_SETTER

void BoxLayout::set_padding(double value)
{
    // All four sides are compared because they can be set singly: with left at 8 and the others at
    // 4, a padding of 8 must still be applied. Handlers get one signal for the four sides.
    if (value == left_padding_ && value == top_padding_ && value == right_padding_ &&
        value == bottom_padding_) {
        return;
    }
    left_padding_ = top_padding_ = right_padding_ = bottom_padding_ = value;
    emit settings_changed();
    invalidate();
}

void BoxLayout::set_alignment(Alignment value)
{
    if (value == alignment_) {
        return;
    }
    alignment_ = value;
    emit settings_changed();
    invalidate();
}

void BoxLayout::set_cross_alignment(Alignment value)
{
    if (value == cross_alignment_) {
        return;
    }
    // The limits do not depend on this value, so invalidate() reports nothing new here and its
    // effect is the new placement pass.
    cross_alignment_ = value;
    emit settings_changed();
    invalidate();
}

void BoxLayout::componentComplete()
{
    QQuickItem::componentComplete();
    // Children may already be watched from when they were added; the repeat is harmless because
    // the connections are unique.
    for (QQuickItem* child : childItems()) {
        watch(child);
    }
    invalidate();
}

void BoxLayout::itemChange(ItemChange change, const ItemChangeData& data)
{
    if (change == ItemChildAddedChange) {
        watch(data.item);
        invalidate();
    } else if (change == ItemChildRemovedChange) {
        unwatch(data.item);
        invalidate();
    }
    QQuickItem::itemChange(change, data);
}

void BoxLayout::geometryChange(const QRectF& new_geometry, const QRectF& old_geometry)
{
    QQuickItem::geometryChange(new_geometry, old_geometry);
    // Children are placed relative to this item, so a mere move needs no new pass. The limits come
    // from the children and the padding, not from the box's own size, so polish() is enough and
    // invalidate() is not needed.
    if (new_geometry.size() != old_geometry.size()) {
        polish();
    }
}

void BoxLayout::watch(QQuickItem* child)
{
    // Connections are unique so that watching a child twice (added, then completed) binds once.
    const auto unique = Qt::UniqueConnection;
    // The implicit sizes are watched, not the actual ones: updatePolish() sets the actual sizes
    // itself, and listening to them would make a pass trigger itself.
    connect(child, &QQuickItem::implicitWidthChanged, this, &BoxLayout::invalidate, unique);
    connect(child, &QQuickItem::implicitHeightChanged, this, &BoxLayout::invalidate, unique);
    connect(child, &QQuickItem::visibleChanged, this, &BoxLayout::invalidate, unique);
    // A nested box can change its minimum or maximum while its implicit size stays the same, so
    // the implicit size signals alone would miss it.
    if (auto* box = qobject_cast<BoxLayout*>(child)) {
        connect(box, &BoxLayout::limits_changed, this, &BoxLayout::invalidate, unique);
    }
    // The attached object is created even for a child that sets nothing, so that a value set later
    // is heard.
    if (BoxAttached* attached = attached_of(child, true)) {
        connect(attached, &BoxAttached::changed, this, &BoxLayout::invalidate, unique);
    }
}

void BoxLayout::unwatch(QQuickItem* child)
{
    disconnect(child, nullptr, this, nullptr);
    // No attached object is created just to be disconnected, as this also runs while items are
    // being removed or destroyed.
    if (BoxAttached* attached = attached_of(child, false)) {
        disconnect(attached, nullptr, this, nullptr);
    }
}

QList<QQuickItem*> BoxLayout::laid_out_children() const
{
    QList<QQuickItem*> children;
    // The order of the child items is the order of the cells. isVisible() is also false when a
    // parent is hidden, so a hidden box counts no children until they report becoming visible.
    for (QQuickItem* child : childItems()) {
        // A hidden item takes no cell.
        if (child->isVisible()) {
            children.append(child);
        }
    }
    return children;
}

BoxLayout::ChildCells BoxLayout::cells_for(QQuickItem* child) const
{
    ChildCells cells;
    const BoxAttached* a = attached_of(child, false);
    const auto* box = qobject_cast<const BoxLayout*>(child);
    // Stands in for a child without an attached object. It must outlive the reads through the
    // pointer below, so it is declared at function level.
    const BoxAttached defaults;
    if (a == nullptr) {
        a = &defaults;
    }
    // An attached limit wins over a nested box's own: a nested minimum of 40 with an attached 60
    // gives 60. A plain item without attached limits ranges from 0 to unbounded.
    cells.horizontal.min = chosen(a->min_width_, box ? box->width_limits_.min : 0);
    cells.horizontal.preferred = chosen(a->preferred_width_, child->implicitWidth());
    cells.horizontal.max = chosen(a->max_width_, box ? box->width_limits_.max : kUnbounded);
    cells.vertical.min = chosen(a->min_height_, box ? box->height_limits_.min : 0);
    cells.vertical.preferred = chosen(a->preferred_height_, child->implicitHeight());
    cells.vertical.max = chosen(a->max_height_, box ? box->height_limits_.max : kUnbounded);
    // Stretch and percent apply along the box's direction alone; the cross cell keeps its
    // defaults.
    BoxCell& main = orientation_ == Qt::Horizontal ? cells.horizontal : cells.vertical;
    main.stretch = a->stretch_;
    main.percent = a->percent_;
    return cells;
}

BoxAxis BoxLayout::main_axis() const
{
    BoxAxis axis;
    axis.spacing = spacing_;
    axis.alignment = to_solver(alignment_);
    if (orientation_ == Qt::Horizontal) {
        axis.padding_start = left_padding_;
        axis.padding_end = right_padding_;
    } else {
        axis.padding_start = top_padding_;
        axis.padding_end = bottom_padding_;
    }
    return axis;
}

void BoxLayout::invalidate()
{
    std::vector<BoxCell> main_cells;
    std::vector<BoxCell> cross_cells;
    for (QQuickItem* child : laid_out_children()) {
        const ChildCells cells = cells_for(child);
        main_cells.push_back(orientation_ == Qt::Horizontal ? cells.horizontal : cells.vertical);
        cross_cells.push_back(orientation_ == Qt::Horizontal ? cells.vertical : cells.horizontal);
    }
    const BoxLimits main = box_main_limits(main_cells, main_axis());
    const BoxLimits cross = orientation_ == Qt::Horizontal
                                ? box_cross_limits(cross_cells, top_padding_, bottom_padding_)
                                : box_cross_limits(cross_cells, left_padding_, right_padding_);
    const BoxLimits new_width = orientation_ == Qt::Horizontal ? main : cross;
    const BoxLimits new_height = orientation_ == Qt::Horizontal ? cross : main;
    const auto same = [](const BoxLimits& a, const BoxLimits& b) {
        return a.min == b.min && a.preferred == b.preferred && a.max == b.max;
    };
    // The new limits are stored before setImplicitSize(), because its signals run a parent box's
    // invalidate() at once, and that reads these fields through cells_for(). Unchanged limits stop
    // here, so a change does not travel further up than it matters.
    if (!same(new_width, width_limits_) || !same(new_height, height_limits_)) {
        width_limits_ = new_width;
        height_limits_ = new_height;
        setImplicitSize(new_width.preferred, new_height.preferred);
        emit limits_changed();
    }
    // During a pass the change is just noted; updatePolish() decides at its end whether another
    // pass is worthwhile.
    if (in_layout_) {
        changed_in_layout_ = true;
    } else {
        polish();
    }
}

std::pair<std::vector<BoxCell>, std::vector<BoxCell>>
BoxLayout::cells_of(const QList<QQuickItem*>& children) const
{
    std::vector<BoxCell> main_cells;
    std::vector<BoxCell> cross_cells;
    for (QQuickItem* child : children) {
        const ChildCells cells = cells_for(child);
        main_cells.push_back(orientation_ == Qt::Horizontal ? cells.horizontal : cells.vertical);
        cross_cells.push_back(orientation_ == Qt::Horizontal ? cells.vertical : cells.horizontal);
    }
    return {std::move(main_cells), std::move(cross_cells)};
}

void BoxLayout::force_layout()
{
    updatePolish();
}

void BoxLayout::updatePolish()
{
    // Setting a child's size can run handlers that lead back here; the nested call returns and
    // leaves the running pass to finish.
    if (in_layout_) {
        return;
    }
    in_layout_ = true;
    changed_in_layout_ = false;
    // One snapshot of the children serves the whole pass, so index i means the same child in the
    // cells, the placements and the loop.
    const QList<QQuickItem*> children = laid_out_children();
    const auto [main_cells, cross_cells] = cells_of(children);
    const bool horizontal = orientation_ == Qt::Horizontal;
    const std::vector<BoxPlacement> placements =
        solve_box(main_cells, main_axis(), horizontal ? width() : height());
    for (int i = 0; i < children.size(); ++i) {
        const std::size_t at = std::size_t(i);
        const BoxPlacement cross = horizontal ? place_cross(cross_cells[at], height(), top_padding_,
                                                            bottom_padding_, to_solver(cross_alignment_))
                                              : place_cross(cross_cells[at], width(), left_padding_,
                                                            right_padding_, to_solver(cross_alignment_));
        QQuickItem* child = children[i];
        if (horizontal) {
            child->setPosition({placements[at].position, cross.position});
            child->setSize({placements[at].size, cross.size});
        } else {
            child->setPosition({cross.position, placements[at].position});
            child->setSize({cross.size, placements[at].size});
        }
        // A nested box is laid out at once, not at its own later polish, so limits that change
        // inside it arrive while in_layout_ is still set and are considered by this pass.
        if (auto* box = qobject_cast<BoxLayout*>(child)) {
            box->force_layout();
        }
    }
    in_layout_ = false;
    // A text that wraps asks for another height once it has its width: placed with the limits it had
    // before, it would keep the old height until something else moved the box.
    const auto same_cells = [](const std::vector<BoxCell>& a, const std::vector<BoxCell>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const BoxCell& x, const BoxCell& y) {
            return x.min == y.min && x.preferred == y.preferred && x.max == y.max && x.stretch == y.stretch &&
                   x.percent == y.percent;
        });
    };
    bool again = false;
    // A noted change may leave the cells as they were, so they are compared with the ones used. A
    // text placed 100 wide that now wants a height of 40 instead of 20 differs in its preferred
    // height and causes a repeat.
    if (changed_in_layout_) {
        const auto [main_now, cross_now] = cells_of(laid_out_children());
        again = !same_cells(main_now, main_cells) || !same_cells(cross_now, cross_cells);
    }
    changed_in_layout_ = false;
    // If the cells never settle, the first pass and four repeats run; the fifth pass finds the
    // counter at 4, resets it and asks for no more. A pass that settles resets it too, so the next
    // change gets the full allowance.
    if (again && repeated_passes_ < kMaxRepeatedPasses) {
        ++repeated_passes_;
        polish();
    } else {
        repeated_passes_ = 0;
    }
}

} // namespace qm::ui
