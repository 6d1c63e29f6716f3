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
    data_.clear();
    picture_ = QImage();
    svg_ = false;
    if (!source.isEmpty()) {
        QFile file(QQmlFile::urlToLocalFileOrQrc(source));
        if (file.open(QIODevice::ReadOnly)) {
            data_ = file.readAll();
            QSvgRenderer svg(data_);
            svg_ = svg.isValid();
            if (svg_) {
                picture_ = QImage(svg.defaultSize(), QImage::Format_ARGB32_Premultiplied);
                picture_.fill(Qt::transparent);
                QPainter painter(&picture_);
                svg.render(&painter);
            } else {
                picture_.loadFromData(data_);
            }
        }
        if (picture_.isNull()) {
            spdlog::error("Failed to load icon {}", source.toString().toStdString());
        }
    }
    setImplicitSize(picture_.width(), picture_.height());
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
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color_);
    return image;
}

QSGNode* TintedImage::updatePaintNode(QSGNode* old_node, UpdatePaintNodeData*)
{
    auto* node = static_cast<QSGImageNode*>(old_node);
    if (picture_.isNull() || width() < 1 || height() < 1) {
        delete node;
        dirty_ = true;
        return nullptr;
    }
    QSizeF target(width(), height());
    if (fit_) {
        target = QSizeF(picture_.size()).scaled(target, Qt::KeepAspectRatio);
    }
    if (node == nullptr) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        dirty_ = true;
    }
    if (dirty_) {
        // Rendered at the device size so that SVG icons stay sharp.
        const qreal dpr = window()->effectiveDevicePixelRatio();
        node->setTexture(
            window()->createTextureFromImage(render_picture((target * dpr).toSize().expandedTo({1, 1}))));
        dirty_ = false;
    }
    node->setFiltering(QSGTexture::Linear);
    node->setRect(QRectF(QPointF((width() - target.width()) / 2, (height() - target.height()) / 2), target));
    return node;
}

} // namespace qm::ui
