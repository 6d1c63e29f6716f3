// AppBridge: change-only writes, visible decks, per-deck row operations, model identity and forwarders.
#include "ui/app_bridge.hpp"
#include "ui/list_models.hpp"

#include "support/gui_app.hpp"

#include <QImage>
#include <QMetaProperty>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>

namespace qm::ui {
namespace {

class AppBridgeTest : public ::testing::Test
{
  protected:
    static void SetUpTestSuite() { qm::test::gui_app(); }
    AppBridge bridge;
};

// A value of the property's type that differs from `current`.
QVariant other_value(const QVariant& current)
{
    switch (current.metaType().id()) {
    case QMetaType::Int:
        return current.toInt() + 7;
    case QMetaType::Bool:
        return !current.toBool();
    case QMetaType::QString:
        return current.toString() + "x";
    default:
        return {};
    }
}

TEST_F(AppBridgeTest, EveryScalarWriteIsChangeOnly)
{
    const QMetaObject* meta = bridge.metaObject();
    int checked = 0;
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (!property.isWritable()) {
            continue;
        }
        SCOPED_TRACE(property.name());
        QSignalSpy spy(&bridge, property.notifySignal());
        const QVariant changed = other_value(property.read(&bridge));
        ASSERT_TRUE(changed.isValid());
        ASSERT_TRUE(property.write(&bridge, changed));
        EXPECT_EQ(spy.count(), 1);
        EXPECT_EQ(property.read(&bridge), changed);
        ASSERT_TRUE(property.write(&bridge, changed));
        EXPECT_EQ(spy.count(), 1) << "an equal value emits nothing";
        ++checked;
    }
    EXPECT_EQ(checked, 15);
}

TEST_F(AppBridgeTest, DefaultsMatchTheWindowsExpectations)
{
    EXPECT_EQ(bridge.live_deck(), 0);
    EXPECT_EQ(bridge.timecode_text(), "00:00:00:00");
    EXPECT_EQ(bridge.deck_count(), 4);
    EXPECT_TRUE(bridge.waveform_cues());
    EXPECT_EQ(bridge.mixer_source_index(), -1);
    EXPECT_EQ(bridge.mixer_deck(), -1);
    EXPECT_EQ(bridge.deck_times()->size(), kDeckRows);
    EXPECT_EQ(bridge.deck_times()->value(5), "00:00:00:00");
    EXPECT_EQ(bridge.deck_levels()->size(), kDeckRows);
    EXPECT_EQ(bridge.source_addresses()->size(), 0);
    EXPECT_EQ(bridge.deck_source_address_index()->size(), 0);
    EXPECT_EQ(bridge.deck_source_address_index()->value(0), -1)
        << "a missing source-address row reads as none";
    EXPECT_EQ(bridge.deck_source_deck_index()->value(0), 0);
}

TEST_F(AppBridgeTest, VisibleDecksFollowsTwoDeckModeAndDeckCount)
{
    struct Case
    {
        bool two_decks;
        int deck_count;
        int visible;
    };
    const Case cases[] = {{false, 4, 4}, {false, 6, 6}, {true, 6, 2}, {true, 4, 2}, {false, 4, 4}};
    QSignalSpy spy(&bridge, &AppBridge::visible_decks_changed);
    int previous = bridge.visible_decks();
    int expected_signals = 0;
    for (const Case& c : cases) {
        bridge.set_two_decks_mode(c.two_decks);
        bridge.set_deck_count(c.deck_count);
        EXPECT_EQ(bridge.visible_decks(), c.visible);
        // Two writes may each move the value; the point is that an unchanged count emits nothing.
        if (c.visible != previous) {
            EXPECT_GT(spy.count(), expected_signals);
        } else {
            EXPECT_EQ(spy.count(), expected_signals);
        }
        expected_signals = static_cast<int>(spy.count());
        previous = c.visible;
    }
}

TEST_F(AppBridgeTest, LevelRowWritesOnlyWhenChangedAndNaNAlwaysWrites)
{
    FloatListModel& levels = *bridge.deck_levels();
    QSignalSpy spy(&levels, &QAbstractItemModel::dataChanged);
    EXPECT_TRUE(levels.set_row_if_changed(2, 0.5));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(levels.set_row_if_changed(2, 0.5));
    EXPECT_EQ(spy.count(), 1) << "the value it already holds notifies nobody";
    const double nan = std::nan("");
    EXPECT_TRUE(levels.set_row_if_changed(2, nan));
    EXPECT_TRUE(levels.set_row_if_changed(2, nan))
        << "a value that is not a number always counts as different";
    EXPECT_EQ(spy.count(), 3);
    const QModelIndex changed = spy.at(0).at(0).value<QModelIndex>();
    EXPECT_EQ(changed.row(), 2) << "only that row is announced";
}

TEST_F(AppBridgeTest, RowsBeyondTheModelReadEmptyAndIgnoreWrites)
{
    EXPECT_EQ(bridge.deck_titles()->value(7), QString());
    EXPECT_EQ(bridge.deck_titles()->value(-1), QString());
    EXPECT_EQ(bridge.deck_beats()->value(9), 0);
    EXPECT_TRUE(bridge.deck_window_images()->value(6).isNull());
    QSignalSpy spy(bridge.deck_titles().get(), &QAbstractItemModel::dataChanged);
    EXPECT_FALSE(bridge.deck_titles()->set_row(6, "late"));
    EXPECT_FALSE(bridge.deck_titles()->set_row_if_changed(-1, "early"));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(bridge.deck_titles()->size(), kDeckRows);
}

TEST_F(AppBridgeTest, ImageRowsCompareByImageIdentity)
{
    PictureListModel& images = *bridge.deck_waveform_images();
    QImage frame(8, 4, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::red);
    EXPECT_TRUE(images.set_row_if_changed(0, frame));
    EXPECT_FALSE(images.set_row_if_changed(0, frame)) << "the same image data is not uploaded again";
    QImage redrawn = frame.copy();
    EXPECT_TRUE(images.set_row_if_changed(0, redrawn)) << "a new frame is written without comparing pixels";
}

TEST_F(AppBridgeTest, TextureFrameRowsChangeWithTheirCounterAndReachQmlAsFrames)
{
    PictureListModel& images = *bridge.deck_waveform_images();
    const TextureFrame first{5, 320, 100, 1};
    EXPECT_TRUE(images.set_row_if_changed(1, first));
    EXPECT_FALSE(images.set_row_if_changed(1, first)) << "the same frame again";
    TextureFrame next = first;
    next.counter = 2;
    EXPECT_TRUE(images.set_row_if_changed(1, next)) << "the same texture drawn into again";

    const QVariant seen = images.get(1);
    ASSERT_EQ(seen.metaType(), QMetaType::fromType<TextureFrame>());
    EXPECT_EQ(seen.value<TextureFrame>(), next);
    EXPECT_EQ(images.get(0).metaType(), QMetaType::fromType<QImage>()) << "an image row stays an image";
    EXPECT_TRUE(images.set(2, QVariant::fromValue(first)));
    EXPECT_TRUE(images.value(2).is_frame());
    EXPECT_FALSE(images.set(2, QVariant(42))) << "neither an image nor a frame";
}

TEST_F(AppBridgeTest, CueModelsAreSharedByIdentityAndMissingRowsGiveAFreshEmptyModel)
{
    CueRowsPtr cues = bridge.deck_cues_row(0);
    ASSERT_TRUE(cues);
    EXPECT_EQ(cues, bridge.deck_cues_row(0));
    AppBridge deck_window;
    deck_window.deck_cues()->set_row(0, cues);
    cues->append(CueTableRow{"17.25", "Drop", "00:01:02:03", "", 4, 62.1F, false});
    EXPECT_EQ(deck_window.deck_cues_row(0)->size(), 1) << "both copies hold the same inner list";
    EXPECT_EQ(deck_window.deck_cues_row(0)->value(0).label, "Drop");

    CueRowsPtr missing = bridge.deck_cues_row(8);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->size(), 0);
    EXPECT_NE(missing, bridge.deck_cues_row(8));
    EXPECT_EQ(bridge.deck_track_cues_row(-1)->size(), 0);

    const QVariant row = cues->get(0);
    EXPECT_EQ(row.toMap().value("timecode").toString(), "00:01:02:03");
    EXPECT_EQ(cues->roleNames().values().contains("beat_sync"), true);
}

TEST_F(AppBridgeTest, ReplacingAModelWithItselfNotifiesNobody)
{
    QSignalSpy spy(&bridge, &AppBridge::source_addresses_changed);
    bridge.set_source_addresses(bridge.source_addresses());
    EXPECT_EQ(spy.count(), 0);
    auto shared = std::make_shared<TextListModel>(std::vector<QString>{"Local"});
    bridge.set_source_addresses(shared);
    EXPECT_EQ(spy.count(), 1);
    AppBridge deck_window;
    deck_window.set_source_addresses(shared);
    shared->append("192.168.1.20");
    EXPECT_EQ(deck_window.source_addresses()->value(1), "192.168.1.20")
        << "one model object, rows added once";
}

TEST_F(AppBridgeTest, QmlWritesOfRecordRowsConvert)
{
    ViewSizeListModel& sizes = *bridge.deck_view_sizes();
    EXPECT_TRUE(sizes.set(3, QVariantMap{{"height", 120.0}, {"width", 800.0}}));
    EXPECT_EQ(sizes.value(3), (WaveformViewSize{120, 800}));
    EXPECT_FALSE(sizes.set(3, QVariantMap{{"height", 1.0}})) << "a record without all its fields is refused";
    EXPECT_FALSE(sizes.set(9, QVariantMap{{"height", 1.0}, {"width", 2.0}}));
    EXPECT_EQ(sizes.get(3).value<WaveformViewSize>().width, 800);
}

TEST_F(AppBridgeTest, CallbacksReachTheHandlerWithTheirArguments)
{
    int deck = 0;
    QString address;
    bridge.callbacks.deck_filter_changed.set([&](int d, QString a) {
        deck = d;
        address = a;
    });
    bridge.deck_filter_changed(3, "Local");
    EXPECT_EQ(deck, 3);
    EXPECT_EQ(address, "Local");
    bridge.apply_settings(); // no handler: nothing happens
}

TEST_F(AppBridgeTest, DeckWindowCopiesForwardDeckCallbacksToTheMainCopyOnce)
{
    AppBridge main_copy;
    AppBridge deck_copy;
    install_deck_window_forwarders(deck_copy, main_copy);
    std::vector<int> reloads;
    int zooms = 0;
    main_copy.callbacks.reload_deck.set([&](int d) { reloads.push_back(d); });
    main_copy.callbacks.zoom_deck.set([&](int, double) { ++zooms; });
    QString recorded;
    main_copy.callbacks.record_cue.set([&](int, QString title) { recorded = title; });

    deck_copy.reload_deck(2);
    deck_copy.record_cue(2, "Intro");
    deck_copy.zoom_deck(2, 1);
    EXPECT_EQ(reloads, std::vector<int>{2});
    EXPECT_EQ(recorded, "Intro");
    EXPECT_EQ(zooms, 0) << "a deck window zooms its own waveform";
}

TEST_F(AppBridgeTest, ForwarderDoesNothingOnceTheMainCopyIsGone)
{
    AppBridge deck_copy;
    {
        AppBridge main_copy;
        install_deck_window_forwarders(deck_copy, main_copy);
    }
    deck_copy.reload_deck(1);
    SUCCEED();
}

} // namespace
} // namespace qm::ui
