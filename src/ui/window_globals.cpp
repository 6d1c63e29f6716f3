// UI scale formulas and the dark and light style colours.
#include "ui/window_globals.hpp"

#include <QGuiApplication>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace qm::ui {

// Holds a window's scale and reference height, computes scales from window sizes and supplies the
// colours of the dark and light schemes. The setters signal only on a real change, so QML bindings
// are not re-evaluated for nothing. The colours are computed on each read from dark_ alone.
void UiScale::set_scale(double value)
{
    if (value == scale_) {
        return;
    }
    scale_ = value;
    emit scale_changed();
}

void UiScale::set_height(double value)
{
    if (value == height_) {
        return;
    }
    height_ = value;
    emit height_changed();
}

// The tighter side decides: 900 x 900 gives min(0.75, 1) = 0.75, and 1920 x 1080 gives 1.2,
// clamped to 1. A NaN height is ignored, since std::min keeps its first argument when the
// comparison fails; a NaN width gives 1.
double main_window_ui_scale(double width, double height)
{
    const double scale = std::min(width / 1200.0, height / 900.0);
    return std::isnan(scale) ? 1.0 : std::clamp(scale, 0.55, 1.0);
}

// For example 840 x 600 gives min(1.2, 1) = 1, and 350 x 600 gives 0.5, raised to 0.7.
double settings_window_ui_scale(double width, double height)
{
    if (std::isnan(width)) {
        return 1.2;
    }
    const double scale = std::min(width / 700.0, height / 600.0);
    return std::isnan(scale) ? 1.2 : std::clamp(scale, 0.7, 1.2);
}

StylePalette::StylePalette(bool dark, QObject* parent) : QObject(parent), dark_(dark) {}

bool StylePalette::desktop_prefers_dark()
{
    if (QGuiApplication::instance() == nullptr) {
        return false;
    }
    // Lightness runs from 0 to 255, so a window grey of 28 counts as dark and one of 239 as light.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

void StylePalette::set_dark(bool value)
{
    if (value == dark_) {
        return;
    }
    dark_ = value;
    // One signal notifies every colour property, so dark_ must be set before it is emitted.
    emit colors_changed();
}

QColor StylePalette::window() const
{
    return dark_ ? QColor(0x1c, 0x1c, 0x1c) : QColor(0xef, 0xef, 0xef);
}
QColor StylePalette::window_text() const
{
    return foreground();
}
QColor StylePalette::base() const
{
    return dark_ ? QColor(0x14, 0x14, 0x14) : QColor(0xff, 0xff, 0xff);
}
QColor StylePalette::alternate_base() const
{
    return dark_ ? QColor(0x24, 0x24, 0x24) : QColor(0xf5, 0xf5, 0xf5);
}
QColor StylePalette::text() const
{
    return window_text();
}
QColor StylePalette::button() const
{
    return dark_ ? QColor(0x2a, 0x2a, 0x2a) : QColor(0xe0, 0xe0, 0xe0);
}
QColor StylePalette::button_text() const
{
    return window_text();
}
QColor StylePalette::highlight() const
{
    // The same in both schemes, as is the white of highlighted_text() drawn on it.
    return QColor(0x30, 0x8c, 0xc6);
}
QColor StylePalette::highlighted_text() const
{
    return QColor(0xff, 0xff, 0xff);
}
QColor StylePalette::placeholder_text() const
{
    return dark_ ? QColor(0x80, 0x80, 0x80) : QColor(0x90, 0x90, 0x90);
}
QColor StylePalette::mid() const
{
    return dark_ ? QColor(0x46, 0x46, 0x46) : QColor(0xa0, 0xa0, 0xa0);
}

QColor StylePalette::light() const
{
    return dark_ ? QColor(0x3a, 0x3a, 0x3a) : QColor(0xff, 0xff, 0xff);
}
QColor StylePalette::midlight() const
{
    return dark_ ? QColor(0x32, 0x32, 0x32) : QColor(0xca, 0xca, 0xca);
}
QColor StylePalette::dark_shade() const
{
    return dark_ ? QColor(0x10, 0x10, 0x10) : QColor(0x80, 0x80, 0x80);
}
QColor StylePalette::shadow() const
{
    return dark_ ? QColor(0x00, 0x00, 0x00) : QColor(0x5a, 0x5a, 0x5a);
}

QColor StylePalette::foreground() const
{
    return dark_ ? QColor(0xff, 0xff, 0xff) : QColor(0, 0, 0, 0xe6);
}
QColor StylePalette::secondary_background() const
{
    return dark_ ? QColor(0x2c, 0x2c, 0x2c) : QColor(0xf0, 0xf0, 0xf0);
}
QColor StylePalette::border() const
{
    // Translucent, so it blends with what lies beneath: white at about 8 % (20 / 255) or black at
    // about 45 % (115 / 255).
    return dark_ ? QColor(0xff, 0xff, 0xff, 0x14) : QColor(0, 0, 0, 0x73);
}

} // namespace qm::ui
