// LiveImage: a Qt Quick item that draws a QImage, or a texture frame of its window, handed to it.
#pragma once

#include "ui/row_types.hpp"

#include <QImage>
#include <QQuickItem>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace qm::ui {

// QML: LiveImage { image: waveform_row.value }. `image` takes a QImage or a TextureFrame. Each new
// image is uploaded once as a texture at the next frame; an image with the same data (same cache key)
// uploads nothing. A frame is shown straight from its GL texture, which must live in the item's
// window's context (rows bottom-up, as GL draws them); a frame with a new counter redraws the item.
// Anything else clears the item. Thread-safe: no (UI thread; the node update runs in the render sync
// step, which the basic render loop runs on the UI thread too).
class LiveImage : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariant image READ image_value WRITE set_image_value NOTIFY image_changed)
    Q_PROPERTY(bool smooth_scaling READ smooth_scaling WRITE set_smooth_scaling NOTIFY smooth_scaling_changed)
    Q_PROPERTY(int image_count READ image_count NOTIFY image_changed)

  public:
    explicit LiveImage(QQuickItem* parent = nullptr);

    QVariant image_value() const;
    void set_image_value(const QVariant& value);
    QImage image() const { return image_; }
    void set_image(const QImage& image);
    TextureFrame frame() const { return frame_; }
    void set_frame(const TextureFrame& frame);
    bool smooth_scaling() const { return smooth_scaling_; }
    void set_smooth_scaling(bool value);
    // How many distinct images and frames the item has been given; lets tests see that updates arrive.
    int image_count() const { return image_count_; }

  signals:
    void image_changed();
    void smooth_scaling_changed();

  protected:
    QSGNode* updatePaintNode(QSGNode* old_node, UpdatePaintNodeData* data) override;

  private:
    void changed();

    QImage image_;
    TextureFrame frame_;
    TextureFrame wrapped_; // the frame texture the node shows now, none for an image
    bool texture_dirty_ = false;
    bool smooth_scaling_ = true;
    int image_count_ = 0;
};

} // namespace qm::ui
