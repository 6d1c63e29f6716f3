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

constexpr double kLineHeight = 1.15;

// One text's lines: each paragraph wrapped at the box's width, lines kLineHeight x size apart, each
// glyph run centred on its line's height.
void paint_text(QPainter& painter, const NdiText& text, const QFont& font)
{
    const QString all = QString::fromStdString(text.text);
    if (all.isEmpty()) {
        return;
    }
    painter.setFont(font);
    painter.setPen(QColor(text.colour[0], text.colour[1], text.colour[2]));
    painter.setClipRect(QRect(text.clip_left(), text.clip_top(), text.clip_right() - text.clip_left(),
                              text.clip_bottom() - text.clip_top()));
    const double line_height = kLineHeight * static_cast<double>(text.size);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    double top = text.top;
    for (const QString& paragraph : all.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) {
                break;
            }
            line.setLineWidth(static_cast<double>(text.width));
            line.setPosition(QPointF(0.0, 0.0));
            if (top < text.top + static_cast<double>(text.height)) {
                const double glyphs = line.ascent() + line.descent();
                const double x =
                    text.right_aligned ? text.left + text.width - line.naturalTextWidth() : text.left;
                line.draw(&painter, QPointF(x, top + (line_height - glyphs) / 2.0));
            }
            top += line_height;
        }
        layout.endLayout();
    }
}

} // namespace

NdiTextLayer::NdiTextLayer(std::int64_t max_pixels)
    : sans_(QStringLiteral("sans-serif")), seven_segment_(QString::fromLatin1(ui::kSevenSegmentFamily)),
      max_pixels_(max_pixels)
{
    sans_.setStyleHint(QFont::SansSerif);
    seven_segment_.setStyleHint(QFont::Monospace);
}

void NdiTextLayer::release()
{
    image_ = QImage();
    painted_ = {};
    changed_ = {};
}

Result<void> NdiTextLayer::paint(std::span<const NdiText> texts, int width, int height)
{
    if (image_.width() != width || image_.height() != height) {
        const bool allowed = max_pixels_ == 0 || std::int64_t{width} * std::int64_t{height} <= max_pixels_;
        image_ = allowed ? QImage(width, height, QImage::Format_RGBA8888_Premultiplied) : QImage();
        if (image_.isNull()) {
            return make_error(fmt::format("the text image of {} x {} could not be made", width, height));
        }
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
    changed_ = now | painted_;
    QPainter painter(&image_);
    if (!painter.isActive()) {
        return make_error("QPainter cannot paint on the text image");
    }
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& part : changed_) {
        painter.fillRect(part, Qt::transparent);
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (const NdiText& text : texts) {
        QFont& font = text.font == NdiFont::seven_segment ? seven_segment_ : sans_;
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(text.size))));
        paint_text(painter, text, font);
    }
    painter.end();
    painted_ = now;
    return {};
}

} // namespace qm::ndi
