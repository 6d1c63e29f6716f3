// Per-window globals beside the bridge: UI scale, the two constant metrics and the style palette.
#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace qm::ui {

// Scale factor every size of a window is multiplied by, and the reference height.
// Thread-safe: no (UI thread only).
class UiScale : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("One per window")
    Q_PROPERTY(double scale READ scale WRITE set_scale NOTIFY scale_changed)
    Q_PROPERTY(double height READ height WRITE set_height NOTIFY height_changed)

  public:
    using QObject::QObject;

    double scale() const { return scale_; }
    void set_scale(double value);
    double height() const { return height_; }
    void set_height(double value);

  signals:
    void scale_changed();
    void height_changed();

  private:
    double scale_ = 1.0;
    double height_ = 900.0;
};

// min(width / 1200, height / 900) clamped to 0.55..1: the main window's scale from its size.
double main_window_ui_scale(double width, double height);
// min(width / 700, height / 600) clamped to 0.7..1.2; a width that is not a number gives 1.2.
double settings_window_ui_scale(double width, double height);

class MetricsGlobal : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("One per window")
    Q_PROPERTY(double metric_a READ metric_a CONSTANT)
    Q_PROPERTY(double metric_b READ metric_b CONSTANT)

  public:
    using QObject::QObject;
    double metric_a() const { return 8; }
    double metric_b() const { return 8; }
};

// The window's style colours: dark, or following the desktop's preference (deck windows).
// Windows bind the toolkit palette to these so controls follow the same scheme.
class StylePalette : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("One per window")
    Q_PROPERTY(bool dark READ dark WRITE set_dark NOTIFY colors_changed)
    Q_PROPERTY(QColor window READ window NOTIFY colors_changed)
    Q_PROPERTY(QColor window_text READ window_text NOTIFY colors_changed)
    Q_PROPERTY(QColor base READ base NOTIFY colors_changed)
    Q_PROPERTY(QColor alternate_base READ alternate_base NOTIFY colors_changed)
    Q_PROPERTY(QColor text READ text NOTIFY colors_changed)
    Q_PROPERTY(QColor button READ button NOTIFY colors_changed)
    Q_PROPERTY(QColor button_text READ button_text NOTIFY colors_changed)
    Q_PROPERTY(QColor highlight READ highlight NOTIFY colors_changed)
    Q_PROPERTY(QColor highlighted_text READ highlighted_text NOTIFY colors_changed)
    Q_PROPERTY(QColor placeholder_text READ placeholder_text NOTIFY colors_changed)
    Q_PROPERTY(QColor mid READ mid NOTIFY colors_changed)
    Q_PROPERTY(QColor light READ light NOTIFY colors_changed)
    Q_PROPERTY(QColor midlight READ midlight NOTIFY colors_changed)
    Q_PROPERTY(QColor dark_shade READ dark_shade NOTIFY colors_changed)
    Q_PROPERTY(QColor shadow READ shadow NOTIFY colors_changed)
    Q_PROPERTY(QColor foreground READ foreground NOTIFY colors_changed)
    Q_PROPERTY(QColor secondary_background READ secondary_background NOTIFY colors_changed)
    Q_PROPERTY(QColor border READ border NOTIFY colors_changed)

  public:
    explicit StylePalette(bool dark, QObject* parent = nullptr);

    // Whether the desktop prefers a dark scheme, judged from the application palette's window colour.
    static bool desktop_prefers_dark();

    bool dark() const { return dark_; }
    void set_dark(bool value);
    QColor window() const;
    QColor window_text() const;
    QColor base() const;
    QColor alternate_base() const;
    QColor text() const;
    QColor button() const;
    QColor button_text() const;
    QColor highlight() const;
    QColor highlighted_text() const;
    QColor placeholder_text() const;
    QColor mid() const;
    // The bevel shades, lightest to darkest. The toolkit's own controls and dialogs fill panes with
    // them (a dialog's header and footer with `light`), so each scheme sets all four: a shade left to
    // the toolkit's light default would put the scheme's text on white.
    QColor light() const;
    QColor midlight() const;
    QColor dark_shade() const; // the toolkit's `dark` role; `dark` here is the scheme switch
    QColor shadow() const;
    // Label colour of the program's own widgets: white, or black at 90 % with the light scheme.
    QColor foreground() const;
    // Help popup frame fill and border.
    QColor secondary_background() const;
    QColor border() const;

  signals:
    void colors_changed();

  private:
    bool dark_;
};

} // namespace qm::ui
