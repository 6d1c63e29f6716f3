// BoxRow and BoxColumn: Qt Quick layout items with stretch factors, over the pure box solver.
#pragma once

#include "ui/box_solver.hpp"

#include <QObject>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <utility>
#include <vector>

namespace qm::ui {

// Per-child constraints, set in QML as Box.stretch: 1, Box.min_width: 40, Box.percent: 25 ...
// A negative size means "take it from the item": min 0 (or a nested box's own minimum), preferred
// the implicit size, max unbounded (or a nested box's own maximum). `stretch` and `percent` act
// along the main axis of the box that holds the item.
class BoxAttached : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(double min_width MEMBER min_width_ NOTIFY changed)
    Q_PROPERTY(double preferred_width MEMBER preferred_width_ NOTIFY changed)
    Q_PROPERTY(double max_width MEMBER max_width_ NOTIFY changed)
    Q_PROPERTY(double min_height MEMBER min_height_ NOTIFY changed)
    Q_PROPERTY(double preferred_height MEMBER preferred_height_ NOTIFY changed)
    Q_PROPERTY(double max_height MEMBER max_height_ NOTIFY changed)
    Q_PROPERTY(double stretch MEMBER stretch_ NOTIFY changed)
    Q_PROPERTY(double percent MEMBER percent_ NOTIFY changed)

  public:
    using QObject::QObject;

    double min_width_ = -1;
    double preferred_width_ = -1;
    double max_width_ = -1;
    double min_height_ = -1;
    double preferred_height_ = -1;
    double max_height_ = -1;
    double stretch_ = 0;
    double percent_ = -1;

  signals:
    void changed();
};

// The QML type that carries the attached properties; never created itself.
class Box : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Box only carries attached properties")
    QML_ATTACHED(qm::ui::BoxAttached)
  public:
    static BoxAttached* qmlAttachedProperties(QObject* object);
};

// Lays out its visible children along one axis; children fill the cross axis (within their
// limits) and are placed there by `cross_alignment`. The box reports its own limits to a box
// that holds it, and its preferred size as its implicit size.
// Thread-safe: no (UI thread only).
class BoxLayout : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Use BoxRow or BoxColumn")
    Q_PROPERTY(double spacing READ spacing WRITE set_spacing NOTIFY settings_changed)
    Q_PROPERTY(double padding READ padding WRITE set_padding NOTIFY settings_changed)
    Q_PROPERTY(double left_padding READ left_padding WRITE set_left_padding NOTIFY settings_changed)
    Q_PROPERTY(double top_padding READ top_padding WRITE set_top_padding NOTIFY settings_changed)
    Q_PROPERTY(double right_padding READ right_padding WRITE set_right_padding NOTIFY settings_changed)
    Q_PROPERTY(double bottom_padding READ bottom_padding WRITE set_bottom_padding NOTIFY settings_changed)
    Q_PROPERTY(Alignment alignment READ alignment WRITE set_alignment NOTIFY settings_changed)
    Q_PROPERTY(
        Alignment cross_alignment READ cross_alignment WRITE set_cross_alignment NOTIFY settings_changed)
    Q_PROPERTY(double minimum_width READ minimum_width NOTIFY limits_changed)
    Q_PROPERTY(double maximum_width READ maximum_width NOTIFY limits_changed)
    Q_PROPERTY(double minimum_height READ minimum_height NOTIFY limits_changed)
    Q_PROPERTY(double maximum_height READ maximum_height NOTIFY limits_changed)

  public:
    enum Alignment
    {
        Start,
        Center,
        End
    };
    Q_ENUM(Alignment)

    double spacing() const { return spacing_; }
    void set_spacing(double value);
    double padding() const { return left_padding_; }
    void set_padding(double value);
    double left_padding() const { return left_padding_; }
    void set_left_padding(double value);
    double top_padding() const { return top_padding_; }
    void set_top_padding(double value);
    double right_padding() const { return right_padding_; }
    void set_right_padding(double value);
    double bottom_padding() const { return bottom_padding_; }
    void set_bottom_padding(double value);
    Alignment alignment() const { return alignment_; }
    void set_alignment(Alignment value);
    Alignment cross_alignment() const { return cross_alignment_; }
    void set_cross_alignment(Alignment value);

    double minimum_width() const { return width_limits_.min; }
    double maximum_width() const { return width_limits_.max; }
    double minimum_height() const { return height_limits_.min; }
    double maximum_height() const { return height_limits_.max; }
    BoxLimits width_limits() const { return width_limits_; }
    BoxLimits height_limits() const { return height_limits_; }

    // Places the children now instead of at the next polish.
    Q_INVOKABLE void force_layout();

  signals:
    void settings_changed();
    void limits_changed();

  public:
    ~BoxLayout() override;

  protected:
    BoxLayout(Qt::Orientation orientation, QQuickItem* parent);

    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void geometryChange(const QRectF& new_geometry, const QRectF& old_geometry) override;
    void updatePolish() override;

  private:
    struct ChildCells
    {
        BoxCell horizontal;
        BoxCell vertical;
    };

    void watch(QQuickItem* child);
    void unwatch(QQuickItem* child);
    void invalidate();
    QList<QQuickItem*> laid_out_children() const;
    ChildCells cells_for(QQuickItem* child) const;
    // The cells of `children` along the main axis, then across it.
    std::pair<std::vector<BoxCell>, std::vector<BoxCell>> cells_of(const QList<QQuickItem*>& children) const;
    BoxAxis main_axis() const;

    Qt::Orientation orientation_;
    double spacing_ = 0;
    double left_padding_ = 0;
    double top_padding_ = 0;
    double right_padding_ = 0;
    double bottom_padding_ = 0;
    Alignment alignment_ = Start;
    Alignment cross_alignment_ = Center;
    BoxLimits width_limits_;
    BoxLimits height_limits_;
    bool in_layout_ = false;
    // A child's limits changed while it was being placed (a wrapped text that took its new width).
    bool changed_in_layout_ = false;
    // Passes in a row that placing the children made necessary; bounded so that a child whose limits
    // follow its own size cannot keep the polish loop going.
    int repeated_passes_ = 0;
};

class BoxRow : public qm::ui::BoxLayout
{
    Q_OBJECT
    QML_ELEMENT
  public:
    explicit BoxRow(QQuickItem* parent = nullptr) : BoxLayout(Qt::Horizontal, parent) {}
};

class BoxColumn : public qm::ui::BoxLayout
{
    Q_OBJECT
    QML_ELEMENT
  public:
    explicit BoxColumn(QQuickItem* parent = nullptr) : BoxLayout(Qt::Vertical, parent) {}
};

} // namespace qm::ui
