// AppBridge: change-only writes, visible decks, deck values, row models, model identity and callbacks.
#include "ui/app_bridge.hpp"
#include "ui/list_models.hpp"

#include "support/gui_app.hpp"

#include <QImage>
#include <QMetaProperty>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace qm::ui {
namespace {

// Each test gets a fresh AppBridge and checks it by writing values and counting the signals that
// follow. Scalar properties are walked through Qt's meta-object, while images, records and models
// are written through their setters. Models and decks are also shared between two bridges, to show
// what a second window's copy sees. The expected signal counts carry the main rule: a new value is
// announced, an equal one is not.
class AppBridgeTest : public ::testing::Test
{
  protected:
    // Runs once, before the first fixture and its bridge are constructed, so the application
    // object already exists by then.
    static void SetUpTestSuite() { qm::test::gui_app(); }
    // Built anew for each test, so what one test writes cannot upset the defaults another relies
    // on.
    AppBridge bridge;
};

// A value of the property's type that differs from `current`.
QVariant other_value(const QVariant& current)
{
    // For example -1 becomes 6, false becomes true and "" becomes "x". Any other type gives an
    // invalid QVariant, which the callers assert against, so a writable property of a new type
    // fails loudly until it is handled here or by the caller, as the deck test does for doubles.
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
    // Starting at propertyOffset leaves out the properties inherited from the base class, such as
    // objectName. Properties added to the bridge are picked up without touching the loop.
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
        // The second write of the same value must still succeed; only the signal is missing, so
        // the count stays at 1.
        ASSERT_TRUE(property.write(&bridge, changed));
        EXPECT_EQ(spy.count(), 1) << "an equal value emits nothing";
        ++checked;
    }
    // Shows that the loop really visited the properties, as an empty walk would pass everything
    // above. Adding or removing a writable property means changing this number.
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
    // deck() gives a pointer that is null past the last row, while deck_or_empty() gives a
    // readable object for any row, so only the first needs a null check.
    ASSERT_NE(bridge.deck(kDeckRows - 1), nullptr);
    EXPECT_EQ(bridge.deck(kDeckRows), nullptr);
    EXPECT_EQ(bridge.deck_or_empty(5).time_text(), "00:00:00:00");
    EXPECT_EQ(bridge.deck_or_empty(5).level(), 0.0);
    EXPECT_EQ(bridge.source_addresses()->size(), 0);
    for (int row : {0, 5, 6}) {
        EXPECT_EQ(bridge.deck_or_empty(row).source_address_index(), -1) << "no source address yet: none";
        EXPECT_EQ(bridge.deck_or_empty(row).source_deck_index(), 0);
    }
}

TEST_F(AppBridgeTest, VisibleDecksFollowsTwoDeckModeAndDeckCount)
{
    struct Case
    {
        bool two_decks;
        int deck_count;
        int visible;
    };
    // The cases run in order on one bridge, each starting from the state the last one left. In the
    // fourth the deck count drops from 6 to 4 while two-deck mode holds the visible count at 2, so
    // no signal may come.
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
        // Takes over the count actually reached, whether the case emitted one signal or two, so
        // that the next case is judged only by its own writes.
        expected_signals = static_cast<int>(spy.count());
        previous = c.visible;
    }
}

TEST_F(AppBridgeTest, LevelRowWritesOnlyWhenChangedAndNaNAlwaysWrites)
{
    DeckValues& deck = *bridge.deck(2);
    QSignalSpy spy(&deck, &DeckValues::level_changed);
    // Spies on the neighbouring deck and on another value of the same deck would catch a signal
    // that is sent too widely.
    QSignalSpy other_deck(bridge.deck(3), &DeckValues::level_changed);
    QSignalSpy other_text(&deck, &DeckValues::time_text_changed);
    deck.set_level(0.5);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(deck.level(), 0.5);
    deck.set_level(0.5);
    EXPECT_EQ(spy.count(), 1) << "the value it already holds notifies nobody";
    const double nan = std::nan("");
    // NaN compares unequal even to itself, so a change check lets both writes through: one signal
    // from 0.5 and two from here make 3.
    deck.set_level(nan);
    deck.set_level(nan);
    EXPECT_EQ(spy.count(), 3) << "a value that is not a number always counts as different";
    EXPECT_EQ(other_deck.count(), 0) << "only that deck is announced";
    EXPECT_EQ(other_text.count(), 0) << "only that value is announced";
}

// Every value of a deck: a write of another value announces that value alone, once; an equal write
// announces nothing.
TEST_F(AppBridgeTest, EveryDeckValueWriteIsChangeOnlyAndAnnouncesOnlyItself)
{
    DeckValues& deck = *bridge.deck(1);
    const QMetaObject* meta = deck.metaObject();
    // Held by pointer because a QSignalSpy, being a QObject, can be neither copied nor moved. A
    // spy's index is its property's index less propertyOffset, which the comparison below relies
    // on.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    // Read-only properties get a spy as well, so a write that wrongly announces one of them is
    // noticed. A writable property needs a notify signal shared with no other property, or two
    // spies would count the same write.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        spies.push_back(std::make_unique<QSignalSpy>(&deck, meta->property(i).notifySignal()));
    }
    int checked = 0;
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (!property.isWritable()) {
            continue;
        }
        SCOPED_TRACE(property.name());
        QVariant changed = other_value(property.read(&deck));
        // other_value has no case for doubles, so they are changed here. A step of 0.25 is exact
        // in binary, which lets the value read back be compared with plain equality: 0.0 becomes
        // 0.25.
        if (property.metaType().id() == QMetaType::Double) {
            changed = property.read(&deck).toDouble() + 0.25;
        }
        ASSERT_TRUE(changed.isValid());
        // The spies live through the whole loop and keep the signals of earlier properties, so
        // each round compares against its own starting counts.
        std::vector<qsizetype> before;
        for (const auto& spy : spies) {
            before.push_back(spy->count());
        }
        ASSERT_TRUE(property.write(&deck, changed));
        // Writing twice before counting tests both halves at once: exactly one signal means the
        // change was announced and the repeat was not.
        ASSERT_TRUE(property.write(&deck, changed));
        EXPECT_EQ(property.read(&deck), changed);
        for (std::size_t k = 0; k < spies.size(); ++k) {
            const bool self = int(k) == i - meta->propertyOffset();
            EXPECT_EQ(spies[k]->count() - before[k], self ? 1 : 0)
                << meta->property(meta->propertyOffset() + int(k)).name();
        }
        ++checked;
    }
    // As with the bridge's own properties, this proves the loop did its work and must follow any
    // change in the deck's writable values.
    EXPECT_EQ(checked, 11);
}

TEST_F(AppBridgeTest, DeckRecordsImagesAndCueModelsAreChangeOnly)
{
    DeckValues& deck = *bridge.deck(4);
    QSignalSpy sizes(&deck, &DeckValues::view_size_changed);
    QSignalSpy ranges(&deck, &DeckValues::view_range_changed);
    QSignalSpy overviews(&deck, &DeckValues::window_image_changed);
    QSignalSpy cue_models(&deck, &DeckValues::cues_changed);
    // Height comes first, then width, in the call and in the record alike.
    deck.report_view_size(120, 800);
    deck.report_view_size(120, 800);
    EXPECT_EQ(deck.view_size(), (WaveformViewSize{120, 800}));
    // Two routes to one value: the first call takes plain numbers, the second a whole record.
    // Since both carry 61.5 and 30, the second finds nothing to change and the range is announced
    // once.
    deck.show_view_range(61.5, 30);
    deck.set_view_range(WaveformViewRange{61.5, 30});
    EXPECT_EQ(deck.view_range(), (WaveformViewRange{61.5, 30}));
    QImage overview(16, 4, QImage::Format_ARGB32_Premultiplied);
    overview.fill(Qt::blue);
    deck.set_window_image(overview);
    // The same QImage again shares its data with the one already held, so it counts as equal.
    deck.set_window_image(overview);
    EXPECT_EQ(deck.window_image_value().metaType(), QMetaType::fromType<QImage>());
    const CueRowsPtr first = deck.cues();
    // Neither the model already held nor a null pointer replaces anything. Only the new model set
    // below counts, which gives the single cues_changed expected at the end.
    deck.set_cues(first);
    deck.set_cues(nullptr);
    EXPECT_EQ(deck.cues(), first) << "a deck always holds a cue model";
    deck.set_cues(make_cue_rows());
    EXPECT_EQ(sizes.count(), 1);
    EXPECT_EQ(ranges.count(), 1);
    EXPECT_EQ(overviews.count(), 1);
    EXPECT_EQ(cue_models.count(), 1);
}

TEST_F(AppBridgeTest, DeckWindowCopiesFollowTheMainCopysSourceChoices)
{
    AppBridge main_copy;
    main_copy.deck(2)->set_source_address_index(1);
    main_copy.deck(2)->set_source_deck_index(3);
    {
        // The inner block ends this copy's life before the main copy does, so that the last write
        // below happens with the follower gone.
        AppBridge deck_copy;
        follow_deck_sources(deck_copy, main_copy);
        EXPECT_EQ(deck_copy.deck(2)->source_address_index(), 1) << "the current choice at once";
        EXPECT_EQ(deck_copy.deck(2)->source_deck_index(), 3);
        // These writes come after the hookup, so they show that later changes are passed on, not
        // just the values copied at the start.
        main_copy.deck(5)->set_source_address_index(0);
        main_copy.deck(2)->set_source_deck_index(0);
        EXPECT_EQ(deck_copy.deck(5)->source_address_index(), 0) << "every deck, not only the window's own";
        EXPECT_EQ(deck_copy.deck(2)->source_deck_index(), 0);
        deck_copy.deck(1)->set_source_address_index(4);
        EXPECT_EQ(main_copy.deck(1)->source_address_index(), -1) << "the main copy does not follow back";
    }
    // A connection that outlived the deck copy would write into a destroyed object here.
    main_copy.deck(0)->set_source_address_index(2); // the deck copy is gone: nothing to update
    EXPECT_EQ(main_copy.deck(0)->source_address_index(), 2);
}

TEST_F(AppBridgeTest, RowsBeyondTheModelReadEmptyAndIgnoreWrites)
{
    EXPECT_EQ(bridge.deck_or_empty(7).title(), QString());
    EXPECT_EQ(bridge.deck_or_empty(-1).title(), QString());
    EXPECT_EQ(bridge.deck_or_empty(9).beat(), 0);
    EXPECT_TRUE(bridge.deck_or_empty(6).window_image().isNull());
    // Unlike an existing deck that nothing has written to, whose time reads "00:00:00:00", a row
    // past the end gives an empty text.
    EXPECT_EQ(bridge.deck_or_empty(6).time_text(), QString()) << "a missing deck has no time";
    EXPECT_EQ(bridge.deck_or_empty(6).source_address_index(), -1);
    EXPECT_EQ(bridge.deck(6), nullptr) << "nothing to write beyond the rows";
    EXPECT_EQ(bridge.deck(-1), nullptr);
}

TEST_F(AppBridgeTest, ImageRowsCompareByImageIdentity)
{
    PictureListModel images{std::vector<WaveformPicture>(kDeckRows)};
    QImage frame(8, 4, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::red);
    EXPECT_TRUE(images.set_row_if_changed(0, frame));
    EXPECT_FALSE(images.set_row_if_changed(0, frame)) << "the same image data is not uploaded again";
    // copy() makes a deep copy: the pixels are equal but the image data is new. Comparing pixels
    // would call it unchanged; comparing identity makes it a new frame, at a cost that does not
    // grow with the picture.
    QImage redrawn = frame.copy();
    EXPECT_TRUE(images.set_row_if_changed(0, redrawn)) << "a new frame is written without comparing pixels";

    // A deck's own setter has to keep the same rule as the list model above.
    DeckValues& deck = *bridge.deck(0);
    QSignalSpy spy(&deck, &DeckValues::waveform_image_changed);
    deck.set_waveform_image(frame);
    deck.set_waveform_image(frame);
    EXPECT_EQ(spy.count(), 1) << "the same image data is not uploaded again";
    deck.set_waveform_image(redrawn);
    EXPECT_EQ(spy.count(), 2) << "a new frame is written without comparing pixels";
}

TEST_F(AppBridgeTest, TextureFrameRowsChangeWithTheirCounterAndReachQmlAsFrames)
{
    PictureListModel images{std::vector<WaveformPicture>(kDeckRows)};
    const TextureFrame first{5, 320, 100, 1};
    EXPECT_TRUE(images.set_row_if_changed(1, first));
    EXPECT_FALSE(images.set_row_if_changed(1, first)) << "the same frame again";
    // Only the counter differs from the first frame. Code that draws into the same texture again
    // has to move the counter, or the row counts as unchanged and nobody is told.
    TextureFrame next = first;
    next.counter = 2;
    EXPECT_TRUE(images.set_row_if_changed(1, next)) << "the same texture drawn into again";

    const QVariant seen = images.get(1);
    ASSERT_EQ(seen.metaType(), QMetaType::fromType<TextureFrame>());
    EXPECT_EQ(seen.value<TextureFrame>(), next);
    // Row 0 was never written, so this also shows that a default picture reads as an image rather
    // than as a frame.
    EXPECT_EQ(images.get(0).metaType(), QMetaType::fromType<QImage>()) << "an image row stays an image";
    // set() takes a QVariant and has to find out what it holds; a plain number is refused with
    // false.
    EXPECT_TRUE(images.set(2, QVariant::fromValue(first)));
    EXPECT_TRUE(images.value(2).is_frame());
    EXPECT_FALSE(images.set(2, QVariant(42))) << "neither an image nor a frame";

    DeckValues& deck = *bridge.deck(1);
    QSignalSpy spy(&deck, &DeckValues::waveform_image_changed);
    deck.set_waveform_image(first);
    deck.set_waveform_image(first);
    deck.set_waveform_image(next);
    // Three writes, two signals: the first frame, nothing for its repeat, then the frame with the
    // new counter.
    EXPECT_EQ(spy.count(), 2) << "the same frame again announces nothing; a frame drawn again does";
    ASSERT_EQ(deck.waveform_image_value().metaType(), QMetaType::fromType<TextureFrame>());
    EXPECT_EQ(deck.waveform_image_value().value<TextureFrame>(), next);
    EXPECT_EQ(bridge.deck(0)->waveform_image_value().metaType(), QMetaType::fromType<QImage>())
        << "an image stays an image";
}

TEST_F(AppBridgeTest, CueModelsAreSharedByIdentityAndMissingRowsGiveAFreshEmptyModel)
{
    CueRowsPtr cues = bridge.deck_cues_row(0);
    ASSERT_TRUE(cues);
    EXPECT_EQ(cues, bridge.deck_cues_row(0));
    AppBridge deck_window;
    deck_window.deck(0)->set_cues(cues);
    // Appended after the second bridge took the pointer, so the row can appear there only if both
    // hold one list and not copies.
    cues->append(CueTableRow{"17.25", "Drop", "00:01:02:03", "", 4, 62.1F, false});
    EXPECT_EQ(deck_window.deck_cues_row(0)->size(), 1) << "both copies hold the same inner list";
    EXPECT_EQ(deck_window.deck_cues_row(0)->value(0).label, "Drop");

    CueRowsPtr missing = bridge.deck_cues_row(8);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->size(), 0);
    // Each call for a missing row makes its own model. Were one empty model shared, rows appended
    // through one caller would turn up for all the others.
    EXPECT_NE(missing, bridge.deck_cues_row(8));
    EXPECT_EQ(bridge.deck_track_cues_row(-1)->size(), 0);

    // A row read through get() converts to a map keyed by role name, the form in which QML code
    // sees it.
    const QVariant row = cues->get(0);
    EXPECT_EQ(row.toMap().value("timecode").toString(), "00:01:02:03");
    EXPECT_EQ(cues->roleNames().values().contains("beat_sync"), true);
}

TEST_F(AppBridgeTest, ReplacingAModelWithItselfNotifiesNobody)
{
    QSignalSpy spy(&bridge, &AppBridge::source_addresses_changed);
    // Setting the pointer the bridge already holds is no change, so views bound to it are not told
    // to start over.
    bridge.set_source_addresses(bridge.source_addresses());
    EXPECT_EQ(spy.count(), 0);
    auto shared = std::make_shared<TextListModel>(std::vector<QString>{"Local"});
    bridge.set_source_addresses(shared);
    EXPECT_EQ(spy.count(), 1);
    AppBridge deck_window;
    deck_window.set_source_addresses(shared);
    // "Local" is row 0, so the address lands in row 1 and is visible through a bridge that was not
    // touched by the append.
    shared->append("192.168.1.20");
    EXPECT_EQ(deck_window.source_addresses()->value(1), "192.168.1.20")
        << "one model object, rows added once";
}

TEST_F(AppBridgeTest, QmlWritesOfRecordRowsConvert)
{
    ViewSizeListModel sizes{std::vector<WaveformViewSize>(kDeckRows)};
    // Fields are matched by key and not by position, and the doubles of a QML number are converted
    // to the record's own types.
    EXPECT_TRUE(sizes.set(3, QVariantMap{{"height", 120.0}, {"width", 800.0}}));
    EXPECT_EQ(sizes.value(3), (WaveformViewSize{120, 800}));
    EXPECT_FALSE(sizes.set(3, QVariantMap{{"height", 1.0}})) << "a record without all its fields is refused";
    // This record is complete; it is refused because row 9 lies past the end.
    EXPECT_FALSE(sizes.set(9, QVariantMap{{"height", 1.0}, {"width", 2.0}}));
    // Row 3 still has its width of 800, so the refused write with only a height did not alter it
    // in part.
    EXPECT_EQ(sizes.get(3).value<WaveformViewSize>().width, 800);
}

TEST_F(AppBridgeTest, CallbacksReachTheHandlerWithTheirArguments)
{
    bridge.send_mediator_number(4, 2.0); // no handler: nothing happens
    // The handler captures these locals by reference, and the bridge outlives them: it may be
    // called only within this test's body.
    int key = 0;
    double value = 0;
    bridge.callbacks.send_mediator_number.set([&](int k, double v) {
        key = k;
        value = v;
    });
    bridge.send_mediator_number(3, 7.5);
    EXPECT_EQ(key, 3);
    EXPECT_EQ(value, 7.5);
}

// The deck windows' forwarding of the panel actions to the main window is DeckWindowActions' now
// (tests/windows/windows_test.cpp).

} // namespace
} // namespace qm::ui
