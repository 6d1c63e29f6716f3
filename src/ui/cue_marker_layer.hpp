// CueMarkerLayer: the cue lines and name tags over a deck's waveform, all drawn by one item.
#pragma once

#include <QAbstractItemModel>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QMetaObject>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace qm::ui {

// QML: CueMarkerLayer { feed_cues: deck.track_cues; program_cues: deck.cues; view_centre: ...;
// view_span: ...; tag_font_size: ...; shown: ... }.
//
// Two cue models (any list model with the roles `time`, `label` and `beat_sync`, such as the bridge's
// cue models or a QML ListModel) are drawn over the visible part of a track, `view_span` seconds around
// `view_centre`: the feed's cue points green (hot cues, beat_sync) or red, then the program's cues grey
// on top; later rows over earlier ones. A cue at time t lies at x = ((t - centre) / span + 0.5) * width;
// only cues up to 100 px beyond either edge are drawn (so that their tags slide in). Each is a 2 px line
// as high as the item and, when its label is not empty, a tag at its top: the label at the tag font
// size (weight 600, #141414) with 3 px left and 1 px top padding, the tag as wide as the text plus 6
// and as high as it plus 2. Nothing is drawn unless `shown` and `view_span` > 0.
//
// The cue editor draws its cues with the same item in two more styles (`style`), from `program_cues` alone,
// a cue at time t lying at x = px_per_sec * t - scroll_x: "editor", the markers over its waveform: per
// cue a 14 px wide hit box centred on x, in it a line as high as the item, 2 px wide (3 px for the cue
// whose id is `selected_id` or the row `hovered_row`), and a tag 18 px high from 9 px right of the box's
// left edge and 4 px down, as wide as the label plus 10 (also for an empty label), the label 5 px in and
// centred in its height (size `tag_font_size`, weight 600, black); all #f5a623, the selected cue's
// #ffd25a. "editor_ticks", the overview strip's ticks: per cue a 1 x 7 px line from y 24, the same
// colours, no tag. Of several cues on one device pixel (a track zoomed out) only the one drawn last is
// drawn, and the selected and the hovered cue; a marker's text is drawn only where later tags to its
// right leave at least 4 px of it in sight. `marker_at` finds the cue under a point as the boxes lie.
//
// Cost: nothing per cue that is not drawn. A model change only marks the model to be read again (times
// and hot-cue flags; labels only of the cues drawn), once, at the next frame's polish; a view change
// finds the drawn cues by binary search in a time-sorted copy of the times. The drawn cues make one
// scene-graph subtree: per cue a group of image nodes (the line and the tag as patches of their colour,
// the text), all of textures that may share the scene graph's atlas, so that the renderer draws them in
// few batches although lines, tags and texts take turns. It is rebuilt only when the cues, the view, the
// size, the font size, the device pixel ratio or `shown` change, and then updated in place. Tag texts
// are rendered once per label text (at the font and the device pixel ratio) into a bounded cache of
// kLabelCacheSize labels (images on the UI thread, their textures on the render thread, each side
// bounded); beyond that many different labels in view at once, the lowest tags go without their text. Hidden,
// the layer holds no nodes and no labels. Thread-safe: no (UI thread; the node update runs in the render
// thread's sync step while the UI thread waits).
class CueMarkerLayer : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QAbstractItemModel* feed_cues READ feed_cues WRITE set_feed_cues NOTIFY feed_cues_changed)
    Q_PROPERTY(
        QAbstractItemModel* program_cues READ program_cues WRITE set_program_cues NOTIFY program_cues_changed)
    Q_PROPERTY(double view_centre READ view_centre WRITE set_view_centre NOTIFY view_centre_changed)
    Q_PROPERTY(double view_span READ view_span WRITE set_view_span NOTIFY view_span_changed)
    Q_PROPERTY(double tag_font_size READ tag_font_size WRITE set_tag_font_size NOTIFY tag_font_size_changed)
    Q_PROPERTY(bool shown READ shown WRITE set_shown NOTIFY shown_changed)
    // "deck" (the default), "editor" or "editor_ticks"; any other text draws as "deck".
    Q_PROPERTY(QString style READ style WRITE set_style NOTIFY style_changed)
    Q_PROPERTY(double px_per_sec READ px_per_sec WRITE set_px_per_sec NOTIFY px_per_sec_changed)
    Q_PROPERTY(double scroll_x READ scroll_x WRITE set_scroll_x NOTIFY scroll_x_changed)
    Q_PROPERTY(int selected_id READ selected_id WRITE set_selected_id NOTIFY selected_id_changed)
    Q_PROPERTY(int hovered_row READ hovered_row WRITE set_hovered_row NOTIFY hovered_row_changed)
    // What the tag texts are drawn with: the font size rounded as a QML font's pixelSize is, the weight
    // and the colour.
    Q_PROPERTY(int tag_pixel_size READ tag_pixel_size NOTIFY tag_font_size_changed)
    Q_PROPERTY(int tag_font_weight READ tag_font_weight CONSTANT)
    Q_PROPERTY(QColor tag_text_color READ tag_text_color NOTIFY style_changed)
    // Rows of the two models, drawn or not.
    Q_PROPERTY(int feed_count READ feed_count NOTIFY counts_changed)
    Q_PROPERTY(int program_count READ program_count NOTIFY counts_changed)
    // For tests and benchmarks: layouts made (the drawn cues found again), scene-graph rebuilds, nodes
    // of the subtree after the last rebuild and label texts held in the cache.
    Q_PROPERTY(int layout_count READ layout_count NOTIFY layout_count_changed)
    Q_PROPERTY(int rebuild_count READ rebuild_count NOTIFY rebuild_count_changed)
    Q_PROPERTY(int node_count READ node_count NOTIFY rebuild_count_changed)
    Q_PROPERTY(int cached_labels READ cached_labels NOTIFY layout_count_changed)

  public:
    static constexpr double kLineWidth = 2.0;
    static constexpr double kBand = 100.0; // px beyond either edge still drawn
    static constexpr int kLabelCacheSize = 1024;

    explicit CueMarkerLayer(QQuickItem* parent = nullptr);
    ~CueMarkerLayer() override;

    QAbstractItemModel* feed_cues() const { return feed_.model; }
    void set_feed_cues(QAbstractItemModel* model);
    QAbstractItemModel* program_cues() const { return program_.model; }
    void set_program_cues(QAbstractItemModel* model);
    double view_centre() const { return view_centre_; }
    void set_view_centre(double value);
    double view_span() const { return view_span_; }
    void set_view_span(double value);
    double tag_font_size() const { return tag_font_size_; }
    void set_tag_font_size(double value);
    bool shown() const { return shown_; }
    void set_shown(bool value);
    QString style() const;
    void set_style(const QString& value);
    double px_per_sec() const { return px_per_sec_; }
    void set_px_per_sec(double value);
    double scroll_x() const { return scroll_x_; }
    void set_scroll_x(double value);
    int selected_id() const { return selected_id_; }
    void set_selected_id(int value);
    int hovered_row() const { return hovered_row_; }
    void set_hovered_row(int value);

    int tag_pixel_size() const;
    int tag_font_weight() const { return 600; }
    QColor tag_text_color() const
    {
        return style_ == Style::kDeck ? QColor(0x14, 0x14, 0x14) : QColor(Qt::black);
    }
    int feed_count() const;
    int program_count() const;
    int layout_count() const { return layout_count_; }
    int rebuild_count() const { return rebuild_count_.load(std::memory_order_relaxed); }
    int node_count() const { return node_count_.load(std::memory_order_relaxed); }
    int cached_labels() const { return static_cast<int>(labels_.size()); }

    // The cues drawn now, bottom to top, each a map: name ("DeckViewPartB" for a feed cue,
    // "DeckViewPartC" for a program cue), tag_name ("DeckViewPartE" / "DeckViewPartD"), kind ("feed" /
    // "program"), row, time, label, beat_sync, x, line {x, y, width, height}, line_color, tag_color, tag
    // (the tag's rect, or null without a label), text (the text's rect, or null), text_drawn.
    // Colours as "#aarrggbb" strings. Up to date with the models and the view at the call. In the
    // editor's styles: name "CueEditorPartD" (markers) or "CueEditorPartA" (ticks), row, id, time, label,
    // beat_sync, selected, box (the hit box), line, color ("#rrggbb"), tag, text, text_drawn.
    Q_INVOKABLE QVariantList drawn_markers();
    // The row of the topmost drawn cue whose hit box holds `x` (the editor's style; the line's 2 px
    // otherwise), -1 for none.
    Q_INVOKABLE int marker_at(double x);
    // Where a cue at `time` lies along the item, as for the drawn cues.
    Q_INVOKABLE double marker_x(double time) const;

  signals:
    void feed_cues_changed();
    void program_cues_changed();
    void view_centre_changed();
    void view_span_changed();
    void tag_font_size_changed();
    void shown_changed();
    void style_changed();
    void px_per_sec_changed();
    void scroll_x_changed();
    void selected_id_changed();
    void hovered_row_changed();
    void counts_changed();
    void layout_count_changed();
    void rebuild_count_changed();

  protected:
    void updatePolish() override;
    QSGNode* updatePaintNode(QSGNode* old_node, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& new_geometry, const QRectF& old_geometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

  public:
    enum class Kind : std::uint8_t
    {
        kFeedCue,
        kFeedHotCue,
        kProgramCue,
        kEditorCue,
        kEditorSelected,
    };

    enum class Style : std::uint8_t
    {
        kDeck,
        kEditor,
        kEditorTicks,
    };

    // One drawn cue: its line, and its tag and text when it has a label.
    struct Drawn
    {
        Kind kind = Kind::kFeedCue;
        bool beat_sync = false;
        int row = 0;
        int id = 0;
        double time = 0;
        double x = 0;
        QString label;
        QRectF box; // the hit box
        QRectF line;
        QRectF tag;      // empty without a label
        QRectF text;     // empty without a label or when the cache had no room for it
        QImage image;    // the text at the device pixel ratio, when drawn
        quint64 key = 0; // the cached label's number, for the render thread's texture cache
    };

  private:
    // One model as read: time-sorted order of its finite cue times.
    struct Source
    {
        QPointer<QAbstractItemModel> model;
        std::vector<QMetaObject::Connection> connections;
        std::vector<double> times;   // row order
        std::vector<bool> beat_sync; // row order
        std::vector<int> ids;        // row order
        std::vector<int> by_time;    // rows of finite times, by time
        int time_role = -1;
        int label_role = -1;
        int beat_sync_role = -1;
        int id_role = -1;
        bool stale = true;
    };

    // A label text rendered once, at the current font and device pixel ratio.
    struct Label
    {
        QImage image;
        QSizeF size;
        quint64 key = 0;
        quint64 used = 0; // the layout that last drew it
    };

    void set_model(Source& source, QAbstractItemModel* model, void (CueMarkerLayer::*changed)());
    static void read(Source& source);
    QString label_of(const Source& source, int row) const;
    void invalidate();
    void ensure_layout();
    void find_drawn(const Source& source, bool from_program, double width, std::vector<Drawn>& out) const;
    // The editor's styles: of the cues at one device pixel only the last drawn (see drop_covered in
    // the source), and the selected and the hovered cue.
    void drop_covered(std::vector<Drawn>& drawn) const;
    // The time at x, the inverse of marker_x.
    double time_at(double x) const;
    bool view_set() const;
    const Label* label_for(const QString& text);
    void trim_labels();
    QFont tag_font() const;
    double device_pixel_ratio() const;

    Source feed_;
    Source program_;
    double view_centre_ = 0;
    double view_span_ = 0;
    double tag_font_size_ = 10;
    bool shown_ = true;
    Style style_ = Style::kDeck;
    double px_per_sec_ = 0;
    double scroll_x_ = 0;
    int selected_id_ = -1;
    int hovered_row_ = -1;

    // The layout: what is drawn now, and for which inputs.
    bool layout_stale_ = true;
    bool nodes_stale_ = true;
    std::vector<Drawn> drawn_;
    int layout_count_ = 0;
    std::atomic<int> rebuild_count_{0};
    std::atomic<int> node_count_{0};

    // Label texts by text; cleared when the font size or the device pixel ratio changes.
    QHash<QString, Label> labels_;
    quint64 next_label_key_ = 1; // never reused, so a render-side texture of a dropped label is never taken
    quint64 layouts_ = 0;
    int labels_used_ = 0; // distinct labels the current layout draws
    int label_pixel_size_ = 0;
    double label_dpr_ = 0;
};

} // namespace qm::ui
