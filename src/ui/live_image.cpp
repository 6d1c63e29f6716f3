// LiveImage: texture upload of the latest QImage and a scene-graph image node covering the item.
#include "ui/live_image.hpp"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

namespace qm::ui {

LiveImage::LiveImage(QQuickItem* parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

void LiveImage::set_image(const QImage& image)
{
    if (image.cacheKey() == image_.cacheKey()) {
        return;
    }
    image_ = image;
    image_dirty_ = true;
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
    if (image_.isNull() || width() <= 0 || height() <= 0) {
        delete node;
        image_dirty_ = true; // a later image must be uploaded into a fresh node
        return nullptr;
    }
    if (node == nullptr) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        image_dirty_ = true;
    }
    if (image_dirty_) {
        node->setTexture(window()->createTextureFromImage(image_));
        image_dirty_ = false;
    }
    node->setFiltering(smooth_scaling_ ? QSGTexture::Linear : QSGTexture::Nearest);
    node->setRect(boundingRect());
    return node;
}

} // namespace qm::ui
