// CueMarkerLayer in a window: the drawn pixels (line and tag colours, tag texts, program cues over
// feed cues, clipping), a node count that follows the cues in view and not the cues on the track, a
// bounded label cache, and hiding, removing models and deleting the item while drawn. Offscreen in
// software by default; QM_TEST_GRAPHICS=opengl draws with the program's OpenGL scene graph (the xvfb
// run).
#include "support/gui_app.hpp"
#include "ui/cue_marker_layer.hpp"
#include "ui/list_models.hpp"

#include <QElapsedTimer>
#include <QImage>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace qm::ui {
namespace {

// An unset variable counts as software, as does any value other than exactly "opengl".
bool on_opengl()
{
    const char* graphics = std::getenv("QM_TEST_GRAPHICS");
    return graphics != nullptr && std::string(graphics) == "opengl";
}

QGuiApplication& app()
{
    // The static runs its initialiser on the first call only, so all tests in the process share
    // one application. The graphics API has to be chosen before the first QQuickWindow is created,
    // which is why it is set in here, ahead of the application.
    static QGuiApplication& made = []() -> QGuiApplication& {
        if (on_opengl()) {
            QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
            return qm::test::gui_app();
        }
        return qm::test::software_gui_app();
    }();
    return made;
}

CueTableRow cue(const std::string& label, double time, bool beat_sync = false)
{
    // Fields not set here keep the row's defaults. `beat_sync` decides the colour of a feed cue:
    // green when true, red when false. The time is narrowed to float, so the tests use times whose
    // positions survive that.
    CueTableRow row;
    row.label = label;
    row.time = float(time);
    row.beat_sync = beat_sync;
    return row;
}

// Colour `top` (non-premultiplied, with alpha) drawn over the opaque colour `below`.
QColor over(const QColor& below, QRgb top)
{
    // fromRgba keeps the alpha byte, whereas the QColor constructor taking a QRgb would make the
    // colour opaque. 0xbf is 191 / 255, about 75 %, and 0xd8 about 85 %.
    const QColor c = QColor::fromRgba(top);
    const double a = c.alphaF();
    return QColor::fromRgbF(float(c.redF() * a + below.redF() * (1 - a)),
                            float(c.greenF() * a + below.greenF() * (1 - a)),
                            float(c.blueF() * a + below.blueF() * (1 - a)));
}

::testing::AssertionResult near(const QColor& actual, const QColor& expected, int tolerance = 4)
{
    // Each channel may differ by the tolerance, which absorbs the rounding of blending in 8 bits.
    // Alpha is not compared, as frames are converted to an opaque format.
    if (std::abs(actual.red() - expected.red()) <= tolerance &&
        std::abs(actual.green() - expected.green()) <= tolerance &&
        std::abs(actual.blue() - expected.blue()) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << actual.name().toStdString() << " is not " << expected.name().toStdString();
}

// A black 800 x 64 window holding one layer over 10 s around 100 s of a track, as the strip sets it.
class CueMarkerLayerTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        app();
        window = std::make_unique<QQuickWindow>();
        window->setColor(Qt::black);
        window->resize(800, 64);
        // The content item is the layer's parent and deletes it with the window, so the fixture
        // keeps a plain pointer.
        layer = new CueMarkerLayer(window->contentItem());
        layer->setSize(QSizeF(800, 64));
        layer->setClip(true);
        layer->set_view_centre(100);
        layer->set_view_span(10);
        layer->set_tag_font_size(10);
        layer->set_feed_cues(feed.get());
        layer->set_program_cues(program.get());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        if (on_opengl()) {
            // Makes sure the run really draws with OpenGL, so a fallback to another renderer
            // cannot pass as an OpenGL result.
            ASSERT_EQ(window->rendererInterface()->graphicsApi(), QSGRendererInterface::OpenGL);
        }
    }

    // Destroys the window, and the layer in it, while both models still exist.
    void TearDown() override { window.reset(); }

    // Grabbing renders a frame before it returns. Tests therefore call this even when they ignore
    // the image, because changes to the layer take effect in its nodes only when a frame is drawn.
    QImage frame() { return window->grabWindow().convertToFormat(QImage::Format_RGB32); }

    QColor pixel(const QImage& image, int x, int y) const { return image.pixelColor(x, y); }

    // Runs the event loop until `done` holds or 5 s have passed.
    template <class Done> bool wait_until(Done done)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (done()) {
                return true;
            }
        }
        return false;
    }

    CueRowsPtr feed = make_cue_rows();
    CueRowsPtr program = make_cue_rows();
    std::unique_ptr<QQuickWindow> window;
    CueMarkerLayer* layer = nullptr;
};

TEST_F(CueMarkerLayerTest, LinesAndTagsHaveTheirColoursAndTheTagsTheirTexts)
{
    // The times land on whole pixels: 96 s is (-0.4 + 0.5) * 800 = 80, 98 s is 240, 102 s is 560
    // and 104 s is 720.
    feed->replace_rows({cue("Hot", 96, true), cue("Point", 98)});
    program->replace_rows({cue("Mine", 102), cue("", 104)});
    const QImage image = frame();
    // Lines at 75 %, tags at 85 %, over black; x = ((t - 100) / 10 + 0.5) * 800.
    const QColor black(Qt::black);
    EXPECT_TRUE(near(pixel(image, 80, 40), over(black, 0xbf57d957))) << "hot cue line";
    EXPECT_TRUE(near(pixel(image, 81, 40), over(black, 0xbf57d957)));
    EXPECT_TRUE(near(pixel(image, 82, 40), black)) << "2 px wide";
    // Row 0 lies in the tag's 1 px padding above the text, so no glyph can disturb the colour; x
    // 82 is the first column right of the 2 px line.
    EXPECT_TRUE(near(pixel(image, 82, 0), over(black, 0xd857d957))) << "hot cue tag";
    EXPECT_TRUE(near(pixel(image, 240, 40), over(black, 0xbfd95757))) << "cue point line";
    EXPECT_TRUE(near(pixel(image, 242, 0), over(black, 0xd8d95757))) << "cue point tag";
    EXPECT_TRUE(near(pixel(image, 560, 63), over(black, 0xbfe1e1e1))) << "program line, as high as the strip";
    EXPECT_TRUE(near(pixel(image, 562, 0), over(black, 0xd8e1e1e1))) << "program tag";
    EXPECT_TRUE(near(pixel(image, 720, 40), over(black, 0xbfe1e1e1))) << "a cue without a label";
    EXPECT_TRUE(near(pixel(image, 723, 5), black)) << "has no tag";

    // The tag: the text's size plus 6 and 2, the text's glyphs dark (#141414) inside it.
    const QVariantList drawn = layer->drawn_markers();
    ASSERT_EQ(drawn.size(), 4);
    // Markers are listed feed first, then program, each in row order, so index 2 is the first
    // program cue. The cue without a label is listed too.
    const QVariantMap mine = drawn[2].toMap();
    EXPECT_EQ(mine.value("label").toString(), "Mine");
    const QVariantMap tag = mine.value("tag").toMap();
    const QVariantMap text = mine.value("text").toMap();
    EXPECT_DOUBLE_EQ(tag.value("width").toDouble(), text.value("width").toDouble() + 6);
    EXPECT_DOUBLE_EQ(tag.value("height").toDouble(), text.value("height").toDouble() + 2);
    // The line's x of 560 plus 3 px of padding. The 6 extra px of width are 3 on either side, and
    // the 2 of height are 1 above and 1 below.
    EXPECT_DOUBLE_EQ(text.value("x").toDouble(), 563);
    EXPECT_DOUBLE_EQ(text.value("y").toDouble(), 1);
    const QColor grey_tag = over(black, 0xd8e1e1e1);
    // Counts glyph pixels by a low red value. The tag over black has a red of about 191 and the
    // line about 169, so neither falls under 90, while the text colour has 20.
    int dark = 0;
    const int right = int(tag.value("x").toDouble() + tag.value("width").toDouble());
    const int bottom = int(tag.value("height").toDouble());
    for (int y = 0; y < bottom; ++y) {
        for (int x = 560; x < right; ++x) {
            if (pixel(image, x, y).red() < 90) {
                ++dark;
                EXPECT_GE(x, 563) << "no glyph in the left padding";
                EXPECT_GE(y, 1) << "nor above the text";
            }
        }
    }
    // A loose lower bound, since the exact number of dark pixels depends on the font and its
    // smoothing.
    EXPECT_GT(dark, 15) << "the label's glyphs are drawn";
    EXPECT_TRUE(near(pixel(image, right + 1, 0), black)) << "the tag ends at text + 6";
    EXPECT_TRUE(near(pixel(image, right - 1, 0), grey_tag));
}

TEST_F(CueMarkerLayerTest, ProgramCuesLieOverFeedCuesAndLaterRowsOverEarlierOnes)
{
    // All three cues sit at x 400, so they blend on top of each other. The nested over() calls go
    // from bottom to top, green, red, grey, and any other drawing order would give another colour.
    feed->replace_rows({cue("Feed 1", 100, true), cue("Feed 2", 100, false)});
    program->replace_rows({cue("Mine", 100)});
    const QImage image = frame();
    const QColor black(Qt::black);
    const QColor tags = over(over(over(black, 0xd857d957), 0xd8d95757), 0xd8e1e1e1);
    EXPECT_TRUE(near(pixel(image, 402, 0), tags));
    const QColor lines = over(over(over(black, 0xbf57d957), 0xbfd95757), 0xbfe1e1e1);
    EXPECT_TRUE(near(pixel(image, 400, 40), lines));
}

TEST_F(CueMarkerLayerTest, DrawingIsCutAtTheEdgesAndTheBandIs100PxBeyond)
{
    // 40 px left of the strip: its tag reaches in; 100 px right or more: not drawn at all.
    feed->replace_rows({cue("A long cue name", 94.5), cue("Gone", 106.25), cue("Edge", 105, true)});
    // The positions are -40 for 94.5 s, 900 for 106.25 s and 800 for 105 s. The one at 900 is
    // exactly 100 px past the right edge and already left out; the one at 800 is within the band
    // and gets its nodes, but the clip hides them.
    const QImage image = frame();
    const QColor chip = pixel(image, 1, 5);
    EXPECT_GT(chip.red(), 150);
    EXPECT_LT(chip.green(), 150);
    EXPECT_TRUE(near(pixel(image, 799, 40), Qt::black)) << "nothing of the right-edge cue inside";
    const QVariantList drawn = layer->drawn_markers();
    ASSERT_EQ(drawn.size(), 2);
    EXPECT_NEAR(drawn[0].toMap().value("x").toDouble(), -40, 1e-9);
    EXPECT_DOUBLE_EQ(drawn[1].toMap().value("x").toDouble(), 800);
}

TEST_F(CueMarkerLayerTest, AViewChangeRebuildsOnceAndMovesTheMarkers)
{
    program->replace_rows({cue("Mine", 102)});
    QImage image = frame();
    EXPECT_TRUE(near(pixel(image, 560, 40), over(Qt::black, 0xbfe1e1e1)));
    // The counters are compared with their values from here on, not with fixed numbers, because
    // the frames drawn so far have already raised them.
    const int rebuilds = layer->rebuild_count();
    const int layouts = layer->layout_count();
    // Two setters, one layout: each only marks the layer as changed. With the centre at 102 the
    // cue moves from x 560 to the middle, 400.
    layer->set_view_centre(102);
    layer->set_view_span(20);
    EXPECT_EQ(layer->layout_count(), layouts) << "laid out at the next frame, once";
    image = frame();
    EXPECT_EQ(layer->layout_count(), layouts + 1);
    EXPECT_EQ(layer->rebuild_count(), rebuilds + 1);
    EXPECT_TRUE(near(pixel(image, 400, 40), over(Qt::black, 0xbfe1e1e1)));
    EXPECT_TRUE(near(pixel(image, 560, 40), Qt::black));
    // A frame with nothing changed lays out and rebuilds nothing.
    frame();
    EXPECT_EQ(layer->layout_count(), layouts + 1);
    EXPECT_EQ(layer->rebuild_count(), rebuilds + 1);
}

TEST_F(CueMarkerLayerTest, TenThousandCuesCostWhatIsInView)
{
    std::vector<CueTableRow> rows;
    rows.reserve(10000);
    for (int i = 0; i < 10000; ++i) {
        // The cues lie 0.5 s apart, so the number in a label is twice its time. Both models get
        // the same rows, which is what lets them share labels.
        rows.push_back(cue("Cue " + std::to_string(i), i * 0.5, i % 2 == 0));
    }
    feed->replace_rows(rows);
    program->replace_rows(rows);
    frame();
    // 10 s around 100 s and 100 px on either side: times in (93.75, 106.25), 25 a model.
    const QVariantList drawn = layer->drawn_markers();
    ASSERT_EQ(drawn.size(), 50);
    EXPECT_DOUBLE_EQ(drawn.front().toMap().value("time").toDouble(), 94.0);
    EXPECT_DOUBLE_EQ(drawn[24].toMap().value("time").toDouble(), 106.0);
    EXPECT_EQ(layer->node_count(), 1 + 4 * 50) << "a group, a line, a tag and a text per drawn cue";
    EXPECT_EQ(layer->cached_labels(), 25) << "the two models share their labels";
    EXPECT_TRUE(window->contentItem()->childItems().size() == 1) << "no item per cue";
    // Elsewhere on the track: the same few nodes, other labels.
    layer->set_view_centre(4000);
    frame();
    // Around 4000 s the band opens just after 3993.75 s, so the first cue is at 3994 s, number
    // 7988.
    EXPECT_EQ(layer->drawn_markers().first().toMap().value("label").toString(), "Cue 7988");
    EXPECT_EQ(layer->node_count(), 1 + 4 * 50);
    EXPECT_LE(layer->cached_labels(), CueMarkerLayer::kLabelCacheSize);
}

TEST_F(CueMarkerLayerTest, MoreLabelsInViewThanTheCacheHoldsLeaveTheLowestWithoutText)
{
    // Every label is different and all the times fall in 95 to 105 s, so the view alone asks for
    // 500 more texts than the cache can hold.
    const int count = CueMarkerLayer::kLabelCacheSize + 500;
    std::vector<CueTableRow> rows;
    rows.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        rows.push_back(cue("Label " + std::to_string(i), 95.0 + 10.0 * i / count));
    }
    program->replace_rows(rows);
    frame();
    const QVariantList drawn = layer->drawn_markers();
    ASSERT_EQ(drawn.size(), count);
    EXPECT_EQ(layer->cached_labels(), CueMarkerLayer::kLabelCacheSize);
    // Later rows are drawn on top, so the front of the list is the lowest marker. The texts go to
    // the top ones first, and a marker without text keeps its line and tag.
    EXPECT_FALSE(drawn.front().toMap().value("text_drawn").toBool()) << "the lowest tag";
    EXPECT_TRUE(drawn.back().toMap().value("text_drawn").toBool()) << "the top tag";
    EXPECT_FALSE(drawn.front().toMap().value("tag").isNull()) << "still has its tag";
    // The view moves on: the cache stays within its bound.
    layer->set_view_centre(97);
    frame();
    EXPECT_LE(layer->cached_labels(), CueMarkerLayer::kLabelCacheSize);
}

TEST_F(CueMarkerLayerTest, HidingDropsTheNodesAndShowingBringsThemBack)
{
    program->replace_rows({cue("Mine", 100)});
    frame();
    // One root node plus the group, line, tag and text of a single cue.
    EXPECT_EQ(layer->node_count(), 5);
    layer->set_shown(false);
    QImage image = frame();
    // Even the root goes when the layer is hidden, and the cached labels go with it, so showing it
    // again builds everything anew.
    EXPECT_EQ(layer->node_count(), 0);
    EXPECT_EQ(layer->cached_labels(), 0);
    EXPECT_TRUE(near(pixel(image, 400, 40), Qt::black));
    layer->set_shown(true);
    image = frame();
    EXPECT_EQ(layer->node_count(), 5);
    EXPECT_TRUE(near(pixel(image, 400, 40), over(Qt::black, 0xbfe1e1e1)));
    // A cue's position divides by the span, so with a span of 0 there is no place to put a marker,
    // and the list must be empty.
    layer->set_view_span(0);
    frame();
    EXPECT_TRUE(layer->drawn_markers().isEmpty()) << "nothing without a span";
}

TEST_F(CueMarkerLayerTest, AModelThatGoesAndAnItemDeletedWhileDrawnLeaveNothingBehind)
{
    auto own = make_cue_rows({cue("Own", 100), cue("Other", 101)});
    layer->set_program_cues(own.get());
    frame();
    EXPECT_EQ(layer->program_count(), 2);
    // The model is destroyed while the layer still shows it. The layer has to drop its pointer and
    // its markers by itself, and the checks below expect that at once, before another frame is
    // drawn.
    own.reset();
    EXPECT_EQ(layer->program_cues(), nullptr);
    EXPECT_EQ(layer->program_count(), 0);
    EXPECT_TRUE(layer->drawn_markers().isEmpty());
    frame();
    program->replace_rows({cue("Mine", 100)});
    layer->set_program_cues(program.get());
    frame();
    // Deleted directly, without hiding it or clearing its models first, while its nodes are part
    // of the last frame. The next frame must be drawn without it.
    delete layer;
    // Keeps the fixture from holding a dangling pointer once the layer is gone.
    layer = nullptr;
    const QImage image = frame();
    EXPECT_TRUE(near(pixel(image, 400, 40), Qt::black));
}

} // namespace
} // namespace qm::ui
