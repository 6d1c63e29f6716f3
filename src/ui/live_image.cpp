// LiveImage: texture upload of the latest QImage, or the window's own GL texture of a frame, and a
// scene-graph image node covering the item.
#include "ui/live_image.hpp"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>
#include <QtQuick/qsgtexture_platform.h>

namespace qm::ui {

LiveImage::LiveImage(QQuickItem* parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

QVariant LiveImage::image_value() const
{
    return frame_.texture != 0 ? QVariant::fromValue(frame_) : QVariant::fromValue(image_);
}

void LiveImage::set_image_value(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<TextureFrame>()) {
        set_frame(value.value<TextureFrame>());
    } else if (value.metaType() == QMetaType::fromType<QImage>()) {
        set_image(value.value<QImage>());
    } else {
        set_image(QImage());
    }
}

void LiveImage::set_image(const QImage& image)
{
    if (frame_.texture == 0 && image.cacheKey() == image_.cacheKey()) {
        return;
    }
    image_ = image;
    frame_ = TextureFrame{};
    changed();
}

void LiveImage::set_frame(const TextureFrame& frame)
{
    if (frame.texture == 0) {
        set_image(QImage());
        return;
    }
    if (frame == frame_) {
        return;
    }
    frame_ = frame;
    image_ = QImage();
    changed();
}

void LiveImage::changed()
{
    texture_dirty_ = true;
    ++image_count_;
    emit image_changed();
    update();
}

void LiveImage::set_smooth_scaling(bool value)
{
    if (value == smooth_scaling_) {
        return;
    }
    smooth_scaling_ = value;
    emit smooth_scaling_changed();
    update();
}

QSGNode* LiveImage::updatePaintNode(QSGNode* old_node, UpdatePaintNodeData*)
{
    auto* node = static_cast<QSGImageNode*>(old_node);
    // A frame's texture only exists on an OpenGL scene graph.
    const bool is_frame = frame_.texture != 0 && frame_.width > 0 && frame_.height > 0 &&
                          window()->rendererInterface()->graphicsApi() == QSGRendererInterface::OpenGL;
    if ((image_.isNull() && !is_frame) || width() <= 0 || height() <= 0) {
        delete node;
        wrapped_ = TextureFrame{};
        texture_dirty_ = true; // a later image must be uploaded into a fresh node
        return nullptr;
    }
    if (node == nullptr) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        wrapped_ = TextureFrame{};
        texture_dirty_ = true;
    }
    const bool same_texture = is_frame && wrapped_.texture == frame_.texture &&
                              wrapped_.width == frame_.width && wrapped_.height == frame_.height;
    if (texture_dirty_ && same_texture) {
        // The same texture drawn into again: only the node's material is drawn again.
        node->markDirty(QSGNode::DirtyMaterial);
    } else if (texture_dirty_) {
        if (is_frame) {
            // Wraps the texture without owning it: the renderer that drew it keeps it.
            QSGTexture* texture = QNativeInterface::QSGOpenGLTexture::fromNative(
                frame_.texture, window(), QSize(frame_.width, frame_.height),
                QQuickWindow::TextureHasAlphaChannel);
            node->setTexture(texture);
            node->setTextureCoordinatesTransform(QSGImageNode::MirrorVertically);
            wrapped_ = frame_;
        } else {
            node->setTexture(window()->createTextureFromImage(image_));
            node->setTextureCoordinatesTransform(QSGImageNode::NoTransform);
            wrapped_ = TextureFrame{};
        }
    }
    texture_dirty_ = false;
    node->setFiltering(smooth_scaling_ ? QSGTexture::Linear : QSGTexture::Nearest);
    node->setRect(boundingRect());
    return node;
}

} // namespace qm::ui
