// TintedImage: loads the source once, renders it at the drawn size and colours it.
#include "ui/tinted_image.hpp"

#include <QFile>
#include <QPainter>
#include <QQmlFile>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSvgRenderer>

#include <spdlog/spdlog.h>

namespace qm::ui {

// Draws an icon in a single colour as a Qt Quick item. Setting a source reads the file once and
// keeps its bytes, plus a decoded image when it is not an SVG. Changes of source, colour, fit or
// size only set dirty_ and schedule a repaint. The next updatePaintNode then renders the picture
// at device resolution, tints it and hands it to one image node as its texture, so several changes
// between two frames cost one render.
TintedImage::TintedImage(QQuickItem* parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

void TintedImage::invalidate()
{
    dirty_ = true;
    update();
}

void TintedImage::set_source(const QUrl& source)
{
    if (source == source_) {
        return;
    }
    source_ = source;
    // The old picture is dropped before the new file is tried, so an empty or unreadable source
    // leaves loaded() false instead of keeping the previous icon.
    data_.clear();
    picture_ = QImage();
    natural_size_ = QSize();
    svg_ = false;
    if (!source.isEmpty()) {
        QFile file(QQmlFile::urlToLocalFileOrQrc(source));
        if (file.open(QIODevice::ReadOnly)) {
            data_ = file.readAll();
            QSvgRenderer svg(data_);
            svg_ = svg.isValid();
            // An SVG is only ever rendered at the drawn size: no raster of it at its own size is kept
            // (an 800 x 800 icon would hold 2.5 MiB for nothing).
            if (svg_) {
                natural_size_ = svg.defaultSize();
            } else {
                picture_.loadFromData(data_);
                natural_size_ = picture_.size();
            }
        }
        // An empty size covers a file that did not open, data that does not decode and an SVG
        // without a usable default size.
        if (natural_size_.isEmpty()) {
            spdlog::error("Failed to load icon {}", source.toString().toStdString());
        }
    }
    setImplicitSize(loaded() ? natural_size_.width() : 0, loaded() ? natural_size_.height() : 0);
    emit source_changed();
    invalidate();
}

void TintedImage::set_color(const QColor& color)
{
    if (color == color_) {
        return;
    }
    color_ = color;
    emit color_changed();
    invalidate();
}

void TintedImage::set_fit(bool fit)
{
    if (fit == fit_) {
        return;
    }
    fit_ = fit;
    emit fit_changed();
    invalidate();
}

void TintedImage::geometryChange(const QRectF& new_geometry, const QRectF& old_geometry)
{
    QQuickItem::geometryChange(new_geometry, old_geometry);
    if (new_geometry.size() != old_geometry.size()) {
        invalidate(); // the picture is rendered at the drawn size
    }
}

QImage TintedImage::render_picture(QSize size) const
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (svg_) {
        QSvgRenderer svg(data_);
        svg.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    } else {
        painter.drawImage(QRect(QPoint(0, 0), size), picture_);
    }
    // SourceIn replaces the colour and multiplies the alphas: a pixel of alpha 128 stays at 128
    // under an opaque color_ and drops to about 64 under a half-transparent one.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color_);
    return image;
}

// Runs on the scene graph's side while the UI thread is blocked, so the fields are read without a
// lock.
QSGNode* TintedImage::updatePaintNode(QSGNode* old_node, UpdatePaintNodeData*)
{
    auto* node = static_cast<QSGImageNode*>(old_node);
    if (!loaded() || width() < 1 || height() < 1) {
        delete node;
        // The texture goes with the node, so the next node must render again.
        dirty_ = true;
        return nullptr;
    }
    QSizeF target(width(), height());
    if (fit_) {
        // A 100 x 50 picture in a 60 x 60 item becomes 60 x 30 and is centred below at (0, 15).
        target = QSizeF(natural_size_).scaled(target, Qt::KeepAspectRatio);
    }
    if (node == nullptr) {
        node = window()->createImageNode();
        // The node frees its texture when it is replaced or when the node itself is deleted.
        node->setOwnsTexture(true);
        dirty_ = true;
    }
    if (dirty_) {
        // Rendered at the device size so that SVG icons stay sharp.
        const qreal dpr = window()->effectiveDevicePixelRatio();
        // A 24 x 24 target at a ratio of 1.5 renders 36 x 36 pixels; a side that rounds to 0 is
        // raised to 1, as an empty image makes no texture.
        node->setTexture(
            window()->createTextureFromImage(render_picture((target * dpr).toSize().expandedTo({1, 1}))));
        dirty_ = false;
    }
    node->setFiltering(QSGTexture::Linear);
    node->setRect(QRectF(QPointF((width() - target.width()) / 2, (height() - target.height()) / 2), target));
    return node;
}

} // namespace qm::ui
