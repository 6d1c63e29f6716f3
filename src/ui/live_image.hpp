// LiveImage: a Qt Quick item that draws a QImage handed to it, for the 30 ms waveform refresh.
#pragma once

#include <QImage>
#include <QQuickItem>

namespace qm::ui {

// QML: LiveImage { image: waveform_row.value }. Each new image is uploaded once as a texture at
// the next frame; an image with the same data (same cache key) uploads nothing.
// Thread-safe: no (UI thread; the texture upload runs in the render sync step).
class LiveImage : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QImage image READ image WRITE set_image NOTIFY image_changed)
    Q_PROPERTY(bool smooth_scaling READ smooth_scaling WRITE set_smooth_scaling NOTIFY smooth_scaling_changed)
    Q_PROPERTY(int image_count READ image_count NOTIFY image_changed)

  public:
    explicit LiveImage(QQuickItem* parent = nullptr);

    QImage image() const { return image_; }
    void set_image(const QImage& image);
    bool smooth_scaling() const { return smooth_scaling_; }
    void set_smooth_scaling(bool value);
    // How many distinct images the item has been given; lets tests see that updates arrive.
    int image_count() const { return image_count_; }

  signals:
    void image_changed();
    void smooth_scaling_changed();

  protected:
    QSGNode* updatePaintNode(QSGNode* old_node, UpdatePaintNodeData* data) override;

  private:
    QImage image_;
    bool image_dirty_ = false;
    bool smooth_scaling_ = true;
    int image_count_ = 0;
};

} // namespace qm::ui
