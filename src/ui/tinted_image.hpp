// TintedImage: an icon (SVG or raster) drawn in one colour, as the widgets tint their icons.
#pragma once

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace qm::ui {

// Every opaque pixel of the source takes `color`, keeping its alpha. `fit` true keeps the aspect
// ratio inside the item (contain), false stretches the picture to the item (fill).
// Thread-safe: no (UI thread only).
class TintedImage : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE set_source NOTIFY source_changed)
    Q_PROPERTY(QColor color READ color WRITE set_color NOTIFY color_changed)
    Q_PROPERTY(bool fit READ fit WRITE set_fit NOTIFY fit_changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY source_changed)

  public:
    explicit TintedImage(QQuickItem* parent = nullptr);

    QUrl source() const { return source_; }
    void set_source(const QUrl& source);
    QColor color() const { return color_; }
    void set_color(const QColor& color);
    bool fit() const { return fit_; }
    void set_fit(bool fit);
    bool loaded() const { return !natural_size_.isEmpty(); }

  protected:
    void geometryChange(const QRectF& new_geometry, const QRectF& old_geometry) override;
    QSGNode* updatePaintNode(QSGNode* old_node, UpdatePaintNodeData* data) override;

  signals:
    void source_changed();
    void color_changed();
    void fit_changed();

  private:
    QImage render_picture(QSize size) const;
    void invalidate();

    QUrl source_;
    QByteArray data_;    // the file as read; SVGs are rendered at the drawn size
    QImage picture_;     // a raster source as loaded; none for an SVG, which is rendered from data_
    QSize natural_size_; // the source's own size (an SVG's default size); empty when it did not load
    bool svg_ = false;
    QColor color_ = Qt::white;
    bool fit_ = false;
    bool dirty_ = true;
};

} // namespace qm::ui
