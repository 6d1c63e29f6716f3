// The NDI frame's texts, painted with QPainter into one transparent image the size of the frame, which
// the GL target draws over the frame.
#pragma once

#include "ndi/ndi_compose.hpp"
#include "util/result.hpp"

#include <QFont>
#include <QImage>
#include <QRegion>
#include <QTextLayout>

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <vector>

namespace qm::ndi {

// Thread-safe: no (the NDI thread; QPainter on a QImage needs no GUI thread).
class NdiTextLayer
{
  public:
    // `max_pixels`: the largest image paint makes (0: whatever QImage can); a larger frame fails as an
    // image that cannot be made does. Tests use it to make the layer fail.
    explicit NdiTextLayer(std::int64_t max_pixels = 0);

    // Paints `texts` (each in its font and size, lines 1.15 x size apart, wrapped at its box's width,
    // right-aligned where it says so, clipped to its box) into the image, re-made at width x height when
    // that changed. Only the part the last paint and this one touched is cleared. An error when the image
    // cannot be made; the frame then goes out without texts.
    Result<void> paint(std::span<const NdiText> texts, int width, int height);

    // Gives back the image; the next paint makes it again.
    void release();

    // Premultiplied RGBA, sRGB-encoded, top row first.
    const QImage& image() const { return image_; }
    // What this paint touched (the union of the texts' clip boxes inside the image).
    const QRegion& painted() const { return painted_; }
    // What changed since the previous paint: this paint's and the last one's boxes.
    const QRegion& changed() const { return changed_; }

  private:
    // What a text's layout depends on: its text, font, pixel size and box width (not where it stands).
    struct LayoutKey
    {
        std::string text;
        NdiFont font;
        int pixel_size;
        float width;
        bool operator<(const LayoutKey& other) const
        {
            return std::tie(text, font, pixel_size, width) <
                   std::tie(other.text, other.font, other.pixel_size, other.width);
        }
    };
    using Layouts = std::vector<std::unique_ptr<QTextLayout>>;

    QImage image_;
    // The last paint's texts laid out, kept while a paint shows them again.
    std::map<LayoutKey, Layouts> layouts_;
    QRegion painted_;
    QRegion changed_;
    QFont sans_;
    QFont seven_segment_;
    std::int64_t max_pixels_;
};

} // namespace qm::ndi
