// CueMarkerLayer: reading the cue models, finding the cues in view, rendering label texts once, and
// one scene-graph subtree of rectangle and image nodes updated in place.
#include "ui/cue_marker_layer.hpp"

#include "ui/list_models.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGNode>
#include <QSGTexture>
#include <QTextLayout>
#include <QTextOption>
#include <QVariantMap>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace qm::ui {
namespace {

using Kind = CueMarkerLayer::Kind;
using Drawn = CueMarkerLayer::Drawn;

constexpr int kMaxTextPixels = 8192;
// The least of an editor marker's text that a later tag may leave in sight for the text to be drawn.
constexpr double kMinTextShown = 4.0;

QColor line_color(Kind kind)
{
    switch (kind) {
    case Kind::kEditorCue:
        return QColor::fromRgb(0xf5a623);
    case Kind::kEditorSelected:
        return QColor::fromRgb(0xffd25a);
    case Kind::kFeedHotCue:
        return QColor::fromRgba(0xbf57d957);
    case Kind::kFeedCue:
        return QColor::fromRgba(0xbfd95757);
    case Kind::kProgramCue:
        break;
    }
    return QColor::fromRgba(0xbfe1e1e1);
}

QColor tag_color(Kind kind)
{
    switch (kind) {
    case Kind::kEditorCue:
    case Kind::kEditorSelected:
        return line_color(kind);
    case Kind::kFeedHotCue:
        return QColor::fromRgba(0xd857d957);
    case Kind::kFeedCue:
        return QColor::fromRgba(0xd8d95757);
    case Kind::kProgramCue:
        break;
    }
    return QColor::fromRgba(0xd8e1e1e1);
}

QVariantMap rect_map(const QRectF& rect)
{
    return {{"x", rect.x()}, {"y", rect.y()}, {"width", rect.width()}, {"height", rect.height()}};
}

// The text's single line laid out as a QML Text lays it out (design metrics, no wrapping): its
// natural width and its line height are the Text's implicit size.
struct LaidOutText
{
    std::unique_ptr<QTextLayout> layout;
    QSizeF size;
};

LaidOutText lay_out(const QString& text, const QFont& font)
{
    LaidOutText out{std::make_unique<QTextLayout>(text, font), {}};
    QTextOption option;
    option.setUseDesignMetrics(true);
    option.setWrapMode(QTextOption::NoWrap);
    out.layout->setTextOption(option);
    out.layout->beginLayout();
    QTextLine line = out.layout->createLine();
    if (line.isValid()) {
        line.setLineWidth(1e9);
        line.setPosition(QPointF(0, 0));
    }
    out.layout->endLayout();
    if (line.isValid()) {
        out.size = QSizeF(line.naturalTextWidth(), line.height());
    }
    return out;
}

// A label's size without its text laid out: its advance and the font's line height.
QSizeF uncached_size(const QString& text, const QFontMetricsF& metrics)
{
    return QSizeF(metrics.horizontalAdvance(text), metrics.height());
}

// The render thread's side: one group node per drawn cue (its line, then its tag and its text), and
// the textures: the label texts by the label's number, and a small patch of each line and tag colour.
// Every node is an image node of a texture that may share the scene graph's atlas, so that the
// renderer can draw the markers in few batches although lines, tags and texts take turns.
class MarkerRootNode : public QSGNode
{
  public:
    MarkerRootNode() = default;
    MarkerRootNode(const MarkerRootNode&) = delete;
    MarkerRootNode& operator=(const MarkerRootNode&) = delete;

    ~MarkerRootNode() override
    {
        // The nodes that show the textures go first.
        for (Slot& slot : slots_) {
            removeChildNode(slot.group);
            delete slot.group; // deletes the line, tag and text nodes it holds
        }
        for (auto& [key, entry] : textures_) {
            delete entry.texture;
        }
        for (QSGTexture* patch : patches_) {
            delete patch;
        }
    }

    // Makes the subtree show `drawn`; returns the number of nodes it now holds (itself included).
    int update(const std::vector<Drawn>& drawn, double height, double dpr, QQuickWindow& window)
    {
        ++frame_;
        dpr_ = dpr;
        make_patches(window);
        while (slots_.size() > drawn.size()) {
            removeChildNode(slots_.back().group);
            delete slots_.back().group;
            slots_.pop_back();
        }
        while (slots_.size() < drawn.size()) {
            Slot slot;
            slot.group = new QSGNode;
            appendChildNode(slot.group);
            slots_.push_back(slot);
        }
        int nodes = 1;
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            nodes += fill(slots_[i], drawn[i], height, window);
        }
        trim_textures();
        return nodes;
    }

  private:
    struct Slot
    {
        QSGNode* group = nullptr;
        QSGImageNode* line = nullptr;
        QSGImageNode* tag = nullptr;
        QSGImageNode* text = nullptr;
    };

    struct Texture
    {
        QSGTexture* texture = nullptr;
        quint64 used = 0;
    };

    static constexpr int kPatchSize = 4;

    static int patch_index(Kind kind, bool tag) { return int(kind) * 2 + (tag ? 1 : 0); }

    // Each colour as a few texels of one colour (premultiplied, as the scene graph blends); a node
    // draws the middle of its patch stretched over its rectangle, so every pixel is that colour.
    void make_patches(QQuickWindow& window)
    {
        if (patches_[0] != nullptr) {
            return;
        }
        for (Kind kind : {Kind::kFeedCue, Kind::kFeedHotCue, Kind::kProgramCue, Kind::kEditorCue,
                          Kind::kEditorSelected}) {
            for (bool tag : {false, true}) {
                QImage patch(kPatchSize, kPatchSize, QImage::Format_ARGB32_Premultiplied);
                patch.fill(tag ? tag_color(kind) : line_color(kind));
                patches_[std::size_t(patch_index(kind, tag))] = window.createTextureFromImage(
                    patch, QQuickWindow::CreateTextureOptions(QQuickWindow::TextureHasAlphaChannel) |
                               QQuickWindow::TextureCanUseAtlas);
            }
        }
    }

    // A rectangle covers the device pixels whose centres it holds, as a Rectangle without antialiasing
    // is rasterised: its edges are moved onto those pixels' edges, so that every scene graph (the
    // software one would otherwise blend the edge pixels) draws the same whole pixels.
    static QRectF on_pixels(const QRectF& rect, double dpr)
    {
        const auto snap = [dpr](double v) { return std::ceil(v * dpr - 0.5) / dpr; };
        const double left = snap(rect.left());
        const double top = snap(rect.top());
        return QRectF(left, top, snap(rect.right()) - left, snap(rect.bottom()) - top);
    }

    // Shows `source` of `texture` over `rect`, making the node if the slot has none; a new node
    // joins the group (after the slot's other nodes) once it has its texture, as a renderer reads a
    // node as soon as it joins the tree.
    static void show(QSGNode* group, QSGImageNode*& node, QSGTexture* texture, const QRectF& source,
                     const QRectF& rect, QQuickWindow& window)
    {
        const bool added = node == nullptr;
        if (added) {
            node = window.createImageNode();
            node->setOwnsTexture(false);
            node->setFiltering(QSGTexture::Linear);
        }
        if (node->texture() != texture) {
            node->setTexture(texture);
        }
        if (node->sourceRect() != source) {
            node->setSourceRect(source);
        }
        if (node->rect() != rect) {
            node->setRect(rect);
        }
        if (added) {
            group->appendChildNode(node);
        }
    }

    void show_patch(QSGNode* group, QSGImageNode*& node, Kind kind, bool tag, const QRectF& rect,
                    QQuickWindow& window) const
    {
        const QRectF middle(1, 1, kPatchSize - 2, kPatchSize - 2);
        show(group, node, patches_[std::size_t(patch_index(kind, tag))], middle, on_pixels(rect, dpr_),
             window);
    }

    static void drop(QSGNode* group, QSGImageNode*& node)
    {
        if (node != nullptr) {
            group->removeChildNode(node);
            delete node;
            node = nullptr;
        }
    }

    int fill(Slot& slot, const Drawn& cue, double height, QQuickWindow& window)
    {
        (void)height;
        show_patch(slot.group, slot.line, cue.kind, false, cue.line, window);
        if (cue.tag.isEmpty()) {
            drop(slot.group, slot.text);
            drop(slot.group, slot.tag);
            return 2;
        }
        // A slot without a tag has no text either, so a new tag lands under the text.
        show_patch(slot.group, slot.tag, cue.kind, true, cue.tag, window);
        QSGTexture* texture = cue.image.isNull() ? nullptr : texture_for(cue, window);
        if (texture == nullptr) {
            drop(slot.group, slot.text);
            return 3;
        }
        // On whole device pixels, so that the text's pixels land on the screen's one to one.
        const double dpr = dpr_;
        const QRectF rect(std::round(cue.text.x() * dpr) / dpr, std::round(cue.text.y() * dpr) / dpr,
                          cue.image.width() / dpr, cue.image.height() / dpr);
        show(slot.group, slot.text, texture, QRectF(QPointF(0, 0), texture->textureSize()), rect, window);
        return 4;
    }

    QSGTexture* texture_for(const Drawn& cue, QQuickWindow& window)
    {
        auto found = textures_.find(cue.key);
        if (found == textures_.end()) {
            QSGTexture* texture = window.createTextureFromImage(
                cue.image, QQuickWindow::CreateTextureOptions(QQuickWindow::TextureHasAlphaChannel) |
                               QQuickWindow::TextureCanUseAtlas);
            if (texture == nullptr) {
                return nullptr;
            }
            found = textures_.emplace(cue.key, Texture{texture, 0}).first;
        }
        found->second.used = frame_;
        return found->second.texture;
    }

    // Textures the last update did not draw go once the cache holds more than its bound.
    void trim_textures()
    {
        if (textures_.size() <= std::size_t(CueMarkerLayer::kLabelCacheSize)) {
            return;
        }
        for (auto it = textures_.begin(); it != textures_.end();) {
            if (it->second.used != frame_) {
                delete it->second.texture;
                it = textures_.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::vector<Slot> slots_;
    std::array<QSGTexture*, 10> patches_{};
    std::unordered_map<quint64, Texture> textures_;
    quint64 frame_ = 0;
    double dpr_ = 1.0;
};

} // namespace

CueMarkerLayer::CueMarkerLayer(QQuickItem* parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

CueMarkerLayer::~CueMarkerLayer()
{
    for (Source* source : {&feed_, &program_}) {
        for (const auto& connection : source->connections) {
            disconnect(connection);
        }
    }
}

void CueMarkerLayer::set_model(Source& source, QAbstractItemModel* model, void (CueMarkerLayer::*changed)())
{
    for (const auto& connection : source.connections) {
        disconnect(connection);
    }
    source.connections.clear();
    source.model = model;
    if (model != nullptr) {
        // Every change marks the model to be read again before the next layout; the layout waits
        // for the next frame, so a burst of changes costs one read.
        auto stale = [this, &source] {
            source.stale = true;
            invalidate();
        };
        auto resized = [this, &source] {
            source.stale = true;
            invalidate();
            emit counts_changed();
        };
        auto gone = [this, &source, changed] {
            source.stale = true;
            invalidate();
            emit counts_changed();
            emit(this->*changed)();
        };
        source.connections = {
            connect(model, &QAbstractItemModel::dataChanged, this, stale),
            connect(model, &QAbstractItemModel::layoutChanged, this, stale),
            connect(model, &QAbstractItemModel::rowsMoved, this, stale),
            connect(model, &QAbstractItemModel::rowsInserted, this, resized),
            connect(model, &QAbstractItemModel::rowsRemoved, this, resized),
            connect(model, &QAbstractItemModel::modelReset, this, resized),
            connect(model, &QObject::destroyed, this, gone),
        };
    }
    source.stale = true;
    invalidate();
    emit counts_changed();
    emit(this->*changed)();
}

void CueMarkerLayer::set_feed_cues(QAbstractItemModel* model)
{
    if (feed_.model != model) {
        set_model(feed_, model, &CueMarkerLayer::feed_cues_changed);
    }
}

void CueMarkerLayer::set_program_cues(QAbstractItemModel* model)
{
    if (program_.model != model) {
        set_model(program_, model, &CueMarkerLayer::program_cues_changed);
    }
}

void CueMarkerLayer::set_view_centre(double value)
{
    if (value != view_centre_) {
        view_centre_ = value;
        invalidate();
        emit view_centre_changed();
    }
}

void CueMarkerLayer::set_view_span(double value)
{
    if (value != view_span_) {
        view_span_ = value;
        invalidate();
        emit view_span_changed();
    }
}

void CueMarkerLayer::set_tag_font_size(double value)
{
    if (value != tag_font_size_) {
        tag_font_size_ = value;
        invalidate();
        emit tag_font_size_changed();
    }
}

void CueMarkerLayer::set_shown(bool value)
{
    if (value != shown_) {
        shown_ = value;
        invalidate();
        emit shown_changed();
    }
}

QString CueMarkerLayer::style() const
{
    switch (style_) {
    case Style::kEditor:
        return QStringLiteral("editor");
    case Style::kEditorTicks:
        return QStringLiteral("editor_ticks");
    case Style::kDeck:
        break;
    }
    return QStringLiteral("deck");
}

void CueMarkerLayer::set_style(const QString& value)
{
    const Style style = value == QLatin1String("editor")         ? Style::kEditor
                        : value == QLatin1String("editor_ticks") ? Style::kEditorTicks
                                                                 : Style::kDeck;
    if (style != style_) {
        style_ = style;
        // Other colours, and labels drawn in another colour.
        labels_.clear();
        invalidate();
        emit style_changed();
    }
}

void CueMarkerLayer::set_px_per_sec(double value)
{
    if (value != px_per_sec_) {
        px_per_sec_ = value;
        invalidate();
        emit px_per_sec_changed();
    }
}

void CueMarkerLayer::set_scroll_x(double value)
{
    if (value != scroll_x_) {
        scroll_x_ = value;
        invalidate();
        emit scroll_x_changed();
    }
}

void CueMarkerLayer::set_selected_id(int value)
{
    if (value != selected_id_) {
        selected_id_ = value;
        invalidate();
        emit selected_id_changed();
    }
}

void CueMarkerLayer::set_hovered_row(int value)
{
    if (value != hovered_row_) {
        hovered_row_ = value;
        invalidate();
        emit hovered_row_changed();
    }
}

int CueMarkerLayer::tag_pixel_size() const
{
    // As a QML font's pixelSize takes a real: rounded to the nearest whole pixel.
    if (!std::isfinite(tag_font_size_)) {
        return 1;
    }
    return static_cast<int>(std::lround(std::clamp(tag_font_size_, 1.0, 1000.0)));
}

int CueMarkerLayer::feed_count() const
{
    return feed_.model ? feed_.model->rowCount() : 0;
}

int CueMarkerLayer::program_count() const
{
    return program_.model ? program_.model->rowCount() : 0;
}

double CueMarkerLayer::marker_x(double time) const
{
    if (style_ != Style::kDeck) {
        return px_per_sec_ * time - scroll_x_;
    }
    return ((time - view_centre_) / view_span_ + 0.5) * width();
}

double CueMarkerLayer::time_at(double x) const
{
    if (style_ != Style::kDeck) {
        return (x + scroll_x_) / px_per_sec_;
    }
    return view_centre_ + view_span_ * (x / width() - 0.5);
}

bool CueMarkerLayer::view_set() const
{
    if (style_ != Style::kDeck) {
        return px_per_sec_ > 0 && std::isfinite(px_per_sec_) && std::isfinite(scroll_x_);
    }
    return view_span_ > 0 && std::isfinite(view_span_) && std::isfinite(view_centre_);
}

void CueMarkerLayer::invalidate()
{
    layout_stale_ = true;
    polish();
}

void CueMarkerLayer::geometryChange(const QRectF& new_geometry, const QRectF& old_geometry)
{
    QQuickItem::geometryChange(new_geometry, old_geometry);
    if (new_geometry.size() != old_geometry.size()) {
        invalidate();
    }
}

void CueMarkerLayer::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged) {
        // A new window draws a new subtree; a new pixel ratio renders the labels again.
        nodes_stale_ = true;
        invalidate();
    }
}

void CueMarkerLayer::read(Source& source)
{
    source.stale = false;
    source.times.clear();
    source.beat_sync.clear();
    source.ids.clear();
    source.by_time.clear();
    source.time_role = source.label_role = source.beat_sync_role = source.id_role = -1;
    QAbstractItemModel* model = source.model;
    if (model == nullptr) {
        return;
    }
    const QHash<int, QByteArray> roles = model->roleNames();
    for (auto it = roles.begin(); it != roles.end(); ++it) {
        if (it.value() == "time") {
            source.time_role = it.key();
        } else if (it.value() == "label") {
            source.label_role = it.key();
        } else if (it.value() == "beat_sync") {
            source.beat_sync_role = it.key();
        } else if (it.value() == "id") {
            source.id_role = it.key();
        }
    }
    if (const auto* rows = dynamic_cast<const CueRowsModel*>(model)) {
        // The bridge's own cue models: the rows as stored, without a variant per field.
        source.times.reserve(rows->rows().size());
        source.beat_sync.reserve(rows->rows().size());
        source.ids.reserve(rows->rows().size());
        for (const CueTableRow& row : rows->rows()) {
            source.times.push_back(double(row.time));
            source.beat_sync.push_back(row.beat_sync);
            source.ids.push_back(row.id);
        }
    } else {
        const int count = model->rowCount();
        source.times.reserve(std::size_t(std::max(count, 0)));
        source.beat_sync.reserve(std::size_t(std::max(count, 0)));
        for (int row = 0; row < count; ++row) {
            const QModelIndex index = model->index(row, 0);
            source.times.push_back(source.time_role >= 0 ? model->data(index, source.time_role).toDouble()
                                                         : 0.0);
            source.beat_sync.push_back(source.beat_sync_role >= 0 &&
                                       model->data(index, source.beat_sync_role).toBool());
            source.ids.push_back(source.id_role >= 0 ? model->data(index, source.id_role).toInt() : 0);
        }
    }
    // Cues whose time is not a number are never in view.
    source.by_time.reserve(source.times.size());
    for (std::size_t row = 0; row < source.times.size(); ++row) {
        if (std::isfinite(source.times[row])) {
            source.by_time.push_back(int(row));
        }
    }
    const auto earlier = [&source](int a, int b) {
        return source.times[std::size_t(a)] < source.times[std::size_t(b)];
    };
    // Cue lists are usually kept in time order already.
    if (!std::is_sorted(source.by_time.begin(), source.by_time.end(), earlier)) {
        std::stable_sort(source.by_time.begin(), source.by_time.end(), earlier);
    }
}

QString CueMarkerLayer::label_of(const Source& source, int row) const
{
    if (const auto* rows = dynamic_cast<const CueRowsModel*>(source.model.data())) {
        return QString::fromStdString(rows->value(row).label);
    }
    if (source.model == nullptr || source.label_role < 0) {
        return {};
    }
    return source.model->data(source.model->index(row, 0), source.label_role).toString();
}

void CueMarkerLayer::find_drawn(const Source& source, bool from_program, double width,
                                std::vector<Drawn>& out) const
{
    if (source.by_time.empty()) {
        return;
    }
    // The band's times, a little wider than exact; each candidate is then checked by its x, as drawn.
    const double first = time_at(-kBand);
    const double last = time_at(width + kBand);
    const double slack = (last - first) * 1e-6;
    const auto time_of = [&source](int row) { return source.times[std::size_t(row)]; };
    const auto begin = std::lower_bound(source.by_time.begin(), source.by_time.end(), first - slack,
                                        [&](int row, double t) { return time_of(row) < t; });
    const auto end = std::upper_bound(begin, source.by_time.end(), last + slack,
                                      [&](double t, int row) { return t < time_of(row); });
    std::vector<int> rows;
    for (auto it = begin; it != end; ++it) {
        const double x = marker_x(time_of(*it));
        if (x > -kBand && x < width + kBand) {
            rows.push_back(*it);
        }
    }
    // Drawn in row order: later rows on top.
    std::sort(rows.begin(), rows.end());
    for (int row : rows) {
        Drawn cue;
        cue.row = row;
        cue.time = time_of(row);
        cue.x = marker_x(cue.time);
        cue.beat_sync = source.beat_sync[std::size_t(row)];
        cue.id = source.ids[std::size_t(row)];
        if (style_ != Style::kDeck) {
            cue.kind = cue.id == selected_id_ ? Kind::kEditorSelected : Kind::kEditorCue;
        } else {
            cue.kind = from_program ? Kind::kProgramCue : cue.beat_sync ? Kind::kFeedHotCue : Kind::kFeedCue;
        }
        if (style_ != Style::kEditorTicks) {
            cue.label = label_of(source, row);
        }
        out.push_back(std::move(cue));
    }
}

QFont CueMarkerLayer::tag_font() const
{
    QFont font;
    font.setPixelSize(tag_pixel_size());
    font.setWeight(QFont::Weight(tag_font_weight()));
    return font;
}

double CueMarkerLayer::device_pixel_ratio() const
{
    return window() != nullptr ? window()->effectiveDevicePixelRatio() : 1.0;
}

const CueMarkerLayer::Label* CueMarkerLayer::label_for(const QString& text)
{
    auto found = labels_.find(text);
    if (found != labels_.end()) {
        if (found->used != layouts_) {
            found->used = layouts_;
            ++labels_used_;
        }
        return &*found;
    }
    if (labels_used_ >= kLabelCacheSize) {
        return nullptr;
    }
    const QFont font = tag_font();
    const LaidOutText laid_out = lay_out(text, font);
    const double dpr = label_dpr_;
    Label label;
    label.size = laid_out.size;
    label.key = next_label_key_++;
    label.used = layouts_;
    // A label longer than any strip is drawn up to kMaxTextPixels wide; its tag keeps its whole width.
    const QSize pixels(std::clamp(int(std::ceil(laid_out.size.width() * dpr)), 1, kMaxTextPixels),
                       std::clamp(int(std::ceil(laid_out.size.height() * dpr)), 1, kMaxTextPixels));
    label.image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    label.image.fill(Qt::transparent);
    {
        QPainter painter(&label.image);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        painter.scale(dpr, dpr);
        painter.setPen(tag_text_color());
        laid_out.layout->draw(&painter, QPointF(0, 0));
    }
    ++labels_used_;
    return &*labels_.insert(text, label);
}

void CueMarkerLayer::trim_labels()
{
    if (labels_.size() <= kLabelCacheSize) {
        return;
    }
    // Down to three quarters of the bound, oldest first, keeping every label the layout draws.
    std::vector<std::pair<quint64, QString>> unused;
    for (auto it = labels_.begin(); it != labels_.end(); ++it) {
        if (it->used != layouts_) {
            unused.emplace_back(it->used, it.key());
        }
    }
    std::sort(unused.begin(), unused.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const qsizetype keep = std::max<qsizetype>(kLabelCacheSize * 3 / 4, labels_used_);
    for (const auto& [used, text] : unused) {
        if (labels_.size() <= keep) {
            break;
        }
        labels_.remove(text);
    }
}

void CueMarkerLayer::drop_covered(std::vector<Drawn>& drawn) const
{
    // A track zoomed out puts many cues on one pixel; a cue drawn later at the same device pixel covers
    // the earlier one's line (its tag but for what a longer label reaches past), so the earlier goes,
    // unless it is the selected or the hovered cue.
    const double dpr = device_pixel_ratio();
    std::unordered_set<long long> taken;
    std::vector<bool> keep(drawn.size(), true);
    for (std::size_t i = drawn.size(); i-- > 0;) {
        const Drawn& cue = drawn[i];
        const auto pixel = static_cast<long long>(std::ceil(cue.x * dpr - 0.5));
        const bool marked = cue.id == selected_id_ || cue.row == hovered_row_;
        if (!taken.insert(pixel).second && !marked) {
            keep[i] = false;
        }
    }
    std::size_t out = 0;
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        if (keep[i]) {
            drawn[out++] = std::move(drawn[i]);
        }
    }
    drawn.resize(out);
}

void CueMarkerLayer::ensure_layout()
{
    if (!layout_stale_) {
        return;
    }
    layout_stale_ = false;
    std::vector<Drawn> drawn;
    const double w = width();
    const double h = height();
    if (shown_ && view_set() && w > 0 && h > 0) {
        for (Source* source : {&feed_, &program_}) {
            if (source->stale) {
                read(*source);
            }
        }
        if (style_ == Style::kDeck) {
            find_drawn(feed_, false, w, drawn);
        }
        find_drawn(program_, true, w, drawn);
        if (style_ != Style::kDeck) {
            drop_covered(drawn);
        }
    }
    const double dpr = device_pixel_ratio();
    if (!shown_ || tag_pixel_size() != label_pixel_size_ || dpr != label_dpr_) {
        labels_.clear();
        label_pixel_size_ = tag_pixel_size();
        label_dpr_ = dpr;
    }
    ++layouts_;
    labels_used_ = 0;
    // Beyond the cache's labels only the tags are drawn: their widths from the font's metrics, which
    // cost a small part of a text layout.
    const QFontMetricsF metrics(tag_font());
    // The editor's markers: the left edge of the nearest tag drawn over the cue's at its right.
    double covering = std::numeric_limits<double>::infinity();
    // Top to bottom, so that with more different labels than the cache holds the lowest go without text.
    for (auto it = drawn.rbegin(); it != drawn.rend(); ++it) {
        Drawn& cue = *it;
        if (style_ == Style::kEditorTicks) {
            cue.line = QRectF(cue.x, 24, 1, 7);
            cue.box = cue.line;
            continue;
        }
        if (style_ == Style::kEditor) {
            cue.box = QRectF(cue.x - 7, 0, 14, h);
            const double line_width = cue.kind == Kind::kEditorSelected || cue.row == hovered_row_ ? 3 : 2;
            cue.line = QRectF(cue.box.x() + (14 - line_width) / 2, 0, line_width, h);
            // The tags of later cues to the right lie over this one's from the nearest's left edge on:
            // a text that would show less than kMinTextShown px of itself there is not drawn (a track
            // zoomed out would otherwise draw thousands of texts no one can see).
            const double tag_x = cue.box.x() + 9;
            QSizeF size(0, 0);
            if (!cue.label.isEmpty()) {
                const bool covered = covering > tag_x && covering - (tag_x + 5) < kMinTextShown;
                const Label* label = nullptr;
                if (!covered && (label = label_for(cue.label)) != nullptr) {
                    size = label->size;
                    cue.image = label->image;
                    cue.key = label->key;
                } else {
                    size = uncached_size(cue.label, metrics);
                }
            }
            covering = std::min(covering, tag_x);
            const double text_width = std::ceil(size.width());
            cue.tag = QRectF(tag_x, 4, text_width + 10, 18);
            if (!cue.image.isNull()) {
                cue.text = QRectF(cue.tag.x() + 5, 4 + (18 - size.height()) / 2, text_width, size.height());
            }
            continue;
        }
        cue.line = QRectF(cue.x, 0, kLineWidth, h);
        cue.box = cue.line;
        if (cue.label.isEmpty()) {
            continue;
        }
        QSizeF size;
        if (const Label* label = label_for(cue.label)) {
            size = label->size;
            cue.image = label->image;
            cue.key = label->key;
        } else {
            size = uncached_size(cue.label, metrics);
        }
        cue.tag = QRectF(cue.x, 0, size.width() + 6, size.height() + 2);
        if (!cue.image.isNull()) {
            cue.text = QRectF(cue.x + 3, 1, size.width(), size.height());
        }
    }
    trim_labels();
    drawn_ = std::move(drawn);
    nodes_stale_ = true;
    ++layout_count_;
    update();
    emit layout_count_changed();
}

void CueMarkerLayer::updatePolish()
{
    ensure_layout();
}

QSGNode* CueMarkerLayer::updatePaintNode(QSGNode* old_node, UpdatePaintNodeData*)
{
    if (!nodes_stale_ && (old_node != nullptr || drawn_.empty())) {
        return old_node;
    }
    nodes_stale_ = false;
    auto* root = static_cast<MarkerRootNode*>(old_node);
    if (!shown_ || window() == nullptr) {
        // Hidden: the nodes and the label textures go.
        delete root;
        root = nullptr;
        node_count_.store(0, std::memory_order_relaxed);
    } else {
        if (root == nullptr) {
            root = new MarkerRootNode;
        }
        node_count_.store(root->update(drawn_, height(), label_dpr_ > 0 ? label_dpr_ : 1.0, *window()),
                          std::memory_order_relaxed);
    }
    rebuild_count_.fetch_add(1, std::memory_order_relaxed);
    // Told on the UI thread; dropped with the item if it goes first.
    QMetaObject::invokeMethod(this, &CueMarkerLayer::rebuild_count_changed, Qt::QueuedConnection);
    return root;
}

QVariantList CueMarkerLayer::drawn_markers()
{
    ensure_layout();
    QVariantList list;
    list.reserve(qsizetype(drawn_.size()));
    for (const Drawn& cue : drawn_) {
        if (style_ != Style::kDeck) {
            list.push_back(QVariantMap{
                {"name", style_ == Style::kEditor ? "CueEditorPartD" : "CueEditorPartA"},
                {"row", cue.row},
                {"id", cue.id},
                {"time", cue.time},
                {"label", cue.label},
                {"beat_sync", cue.beat_sync},
                {"selected", cue.kind == Kind::kEditorSelected},
                {"box", rect_map(cue.box)},
                {"line", rect_map(cue.line)},
                {"color", line_color(cue.kind).name(QColor::HexRgb)},
                {"tag", cue.tag.isEmpty() ? QVariant::fromValue(nullptr) : QVariant(rect_map(cue.tag))},
                {"text", cue.text.isEmpty() ? QVariant::fromValue(nullptr) : QVariant(rect_map(cue.text))},
                {"text_drawn", !cue.image.isNull()},
            });
            continue;
        }
        const bool program = cue.kind == Kind::kProgramCue;
        QVariantMap map{
            {"name", program ? "DeckViewPartC" : "DeckViewPartB"},
            {"tag_name", program ? "DeckViewPartD" : "DeckViewPartE"},
            {"kind", program ? "program" : "feed"},
            {"row", cue.row},
            {"time", cue.time},
            {"label", cue.label},
            {"beat_sync", cue.beat_sync},
            {"x", cue.x},
            {"line", rect_map(cue.line)},
            {"line_color", line_color(cue.kind).name(QColor::HexArgb)},
            {"tag_color", tag_color(cue.kind).name(QColor::HexArgb)},
            {"tag", cue.tag.isEmpty() ? QVariant::fromValue(nullptr) : QVariant(rect_map(cue.tag))},
            {"text", cue.text.isEmpty() ? QVariant::fromValue(nullptr) : QVariant(rect_map(cue.text))},
            {"text_drawn", !cue.image.isNull()},
        };
        list.push_back(map);
    }
    return list;
}

int CueMarkerLayer::marker_at(double x)
{
    ensure_layout();
    for (auto it = drawn_.rbegin(); it != drawn_.rend(); ++it) {
        if (x >= it->box.left() && x < it->box.right()) {
            return it->row;
        }
    }
    return -1;
}

} // namespace qm::ui
