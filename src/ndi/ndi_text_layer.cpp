// Painting the NDI frame's texts into a transparent image.
#include "ndi/ndi_text_layer.hpp"

#include "ui/fonts.hpp"

#include <QColor>
#include <QPainter>
#include <QString>
#include <QTextLayout>
#include <QTextOption>

#include <fmt/format.h>

#include <cmath>

namespace qm::ndi {

namespace {

// Paints the frame's texts into one transparent image that is kept between frames. Each paint
// clears the areas used last time and those needed now, then draws the texts clipped to their
// boxes. Line layouts are carried from one paint to the next by key, so an unchanged text is not
// wrapped again.
constexpr double kLineHeight = 1.15;

// One text's paragraphs, each wrapped at the box's width.
std::vector<std::unique_ptr<QTextLayout>> lay_out(const NdiText& text, const QFont& font)
{
    std::vector<std::unique_ptr<QTextLayout>> paragraphs;
    QTextOption option;
    // A word wider than the box is broken inside the word.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (const QString& paragraph : QString::fromStdString(text.text).split(QLatin1Char('\n'))) {
        auto& layout = paragraphs.emplace_back(std::make_unique<QTextLayout>(paragraph, font));
        layout->setTextOption(option);
        layout->beginLayout();
        while (true) {
            QTextLine line = layout->createLine();
            if (!line.isValid()) {
                break;
            }
            line.setLineWidth(static_cast<double>(text.width));
            // draw adds the line's own position to the point it is given, so zero leaves the
            // placing to paint_text.
            line.setPosition(QPointF(0.0, 0.0));
        }
        layout->endLayout();
    }
    return paragraphs;
}

// One text's lines, kLineHeight x size apart, each glyph run centred on its line's height.
void paint_text(QPainter& painter, const NdiText& text, const QFont& font,
                const std::vector<std::unique_ptr<QTextLayout>>& paragraphs)
{
    painter.setFont(font);
    painter.setPen(QColor(text.colour[0], text.colour[1], text.colour[2]));
    // Replaces the clip of the text painted before.
    painter.setClipRect(QRect(text.clip_left(), text.clip_top(), text.clip_right() - text.clip_left(),
                              text.clip_bottom() - text.clip_top()));
    const double line_height = kLineHeight * static_cast<double>(text.size);
    double top = text.top;
    for (const auto& layout : paragraphs) {
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            // A line is drawn when it starts inside the box, even if the clip cuts it: with height
            // 50 and size 20, those at 0, 23 and 46 are drawn and the one at 69 is not.
            if (top < text.top + static_cast<double>(text.height)) {
                const double glyphs = line.ascent() + line.descent();
                const double x =
                    text.right_aligned ? text.left + text.width - line.naturalTextWidth() : text.left;
                // Half the spare height goes above the glyphs: 20 pixels of glyphs in a 23-pixel
                // line start 1.5 lower.
                line.draw(&painter, QPointF(x, top + (line_height - glyphs) / 2.0));
            }
            top += line_height;
        }
    }
}

} // namespace

NdiTextLayer::NdiTextLayer(std::int64_t max_pixels)
    : sans_(QStringLiteral("sans-serif")), seven_segment_(QString::fromLatin1(ui::kSevenSegmentFamily)),
      max_pixels_(max_pixels)
{
    // The hints steer the choice of a substitute when the family is not installed.
    sans_.setStyleHint(QFont::SansSerif);
    seven_segment_.setStyleHint(QFont::Monospace);
}

// The next paint finds an image of size 0 x 0 and makes a new one.
void NdiTextLayer::release()
{
    image_ = QImage();
    layouts_.clear();
    painted_ = {};
    changed_ = {};
}

Result<void> NdiTextLayer::paint(std::span<const NdiText> texts, int width, int height)
{
    if (image_.width() != width || image_.height() != height) {
        // A limit of 0 means no limit. A size over it gives a null image, which takes the same
        // error path as a failed allocation.
        const bool allowed = max_pixels_ == 0 || std::int64_t{width} * std::int64_t{height} <= max_pixels_;
        image_ = allowed ? QImage(width, height, QImage::Format_RGBA8888_Premultiplied) : QImage();
        if (image_.isNull()) {
            return make_error(fmt::format("the text image of {} x {} could not be made", width, height));
        }
        // A new QImage holds undefined pixels until it is filled.
        image_.fill(Qt::transparent);
        painted_ = {};
    }
    QRegion now;
    for (const NdiText& text : texts) {
        if (!text.text.empty()) {
            now += QRect(text.clip_left(), text.clip_top(), text.clip_right() - text.clip_left(),
                         text.clip_bottom() - text.clip_top());
        }
    }
    now &= image_.rect();
    // The old areas count too, or a moved text would leave its former pixels: from x 0-100 to
    // 50-150, the whole of 0-150 is cleared.
    changed_ = now | painted_;
    QPainter painter(&image_);
    if (!painter.isActive()) {
        return make_error("QPainter cannot paint on the text image");
    }
    // Source mode writes the transparent pixels; drawn over the old ones they would change
    // nothing.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& part : changed_) {
        painter.fillRect(part, Qt::transparent);
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Collects the layouts this paint uses; the others go when it replaces layouts_, so the cache
    // does not outgrow the current texts.
    std::map<LayoutKey, Layouts> used;
    for (const NdiText& text : texts) {
        if (text.text.empty()) {
            continue;
        }
        QFont& font = text.font == NdiFont::seven_segment ? seven_segment_ : sans_;
        // A pixel size must be above zero: 13.5 becomes 14, and 0.4 becomes 1.
        const int pixels = std::max(1, static_cast<int>(std::lround(text.size)));
        font.setPixelSize(pixels);
        // Colour and position are left out, so a text that moves or changes colour keeps its
        // layout.
        LayoutKey key{text.text, text.font, pixels, text.width};
        auto laid = used.find(key);
        if (laid == used.end()) {
            auto kept = layouts_.find(key);
            // Moving out of layouts_ is fine because the map is replaced below; a second text with
            // the same key finds the layout in `used`.
            laid = used.emplace(key, kept != layouts_.end() ? std::move(kept->second) : lay_out(text, font))
                       .first;
        }
        paint_text(painter, text, font, laid->second);
    }
    painter.end();
    painted_ = now;
    layouts_ = std::move(used);
    return {};
}

} // namespace qm::ndi
