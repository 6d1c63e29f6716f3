// DeckValues: change-only writes of one deck's values.
#include "ui/deck_values.hpp"

#include <utility>

namespace qm::ui {
namespace {

// Setters pass their field and its change signal to one helper, which compares, stores and then
// emits. The store comes before the signal because the signals carry no value: a slot or binding
// reads the getter and must find the new one there. The comparison also ends loops, since a
// handler that writes the same value back stops at the early return. The QML-callable methods pack
// their two numbers into one record and go through the same setters.
template <class T, class Signal> void write(DeckValues* deck, T& field, const T& value, Signal signal)
{
    if (RowTraits<T>::same(field, value)) {
        return;
    }
    field = value;
    emit(deck->*signal)();
}

} // namespace

// The initial time goes straight into the field, so no signal tells of it; a view reads it when it
// binds. Each cue list gets its own model, so replacing one leaves the other alone.
DeckValues::DeckValues(QString time_text, QObject* parent)
    : QObject(parent), time_text_(std::move(time_text)), cues_(make_cue_rows()), track_cues_(make_cue_rows())
{
}

void DeckValues::set_title(const QString& value)
{
    write(this, title_, value, &DeckValues::title_changed);
}
void DeckValues::set_artist(const QString& value)
{
    write(this, artist_, value, &DeckValues::artist_changed);
}
void DeckValues::set_album(const QString& value)
{
    write(this, album_, value, &DeckValues::album_changed);
}
void DeckValues::set_setlist_offset(const QString& value)
{
    write(this, setlist_offset_, value, &DeckValues::setlist_offset_changed);
}
void DeckValues::set_time_text(const QString& value)
{
    write(this, time_text_, value, &DeckValues::time_text_changed);
}
void DeckValues::set_beat(int value)
{
    write(this, beat_, value, &DeckValues::beat_changed);
}
void DeckValues::set_bpm(double value)
{
    write(this, bpm_, value, &DeckValues::bpm_changed);
}
void DeckValues::set_level(double value)
{
    write(this, level_, value, &DeckValues::level_changed);
}
void DeckValues::set_progress(double value)
{
    write(this, progress_, value, &DeckValues::progress_changed);
}
void DeckValues::set_window_image(const QImage& value)
{
    write(this, window_image_, value, &DeckValues::window_image_changed);
}
void DeckValues::set_waveform_image(const WaveformPicture& value)
{
    write(this, waveform_image_, value, &DeckValues::waveform_image_changed);
}
void DeckValues::set_view_size(const WaveformViewSize& value)
{
    write(this, view_size_, value, &DeckValues::view_size_changed);
}
void DeckValues::set_view_range(const WaveformViewRange& value)
{
    write(this, view_range_, value, &DeckValues::view_range_changed);
}
// A null pointer is ignored and the current model stays, without a signal. To clear the list, pass
// an empty model instead.
void DeckValues::set_cues(CueRowsPtr value)
{
    if (value) {
        write(this, cues_, value, &DeckValues::cues_changed);
    }
}
void DeckValues::set_track_cues(CueRowsPtr value)
{
    if (value) {
        write(this, track_cues_, value, &DeckValues::track_cues_changed);
    }
}
// Stored as given, with no range check; -1 passes like any index and puts back the state of no
// chosen address.
void DeckValues::set_source_address_index(int value)
{
    write(this, source_address_index_, value, &DeckValues::source_address_index_changed);
}
void DeckValues::set_source_deck_index(int value)
{
    write(this, source_deck_index_, value, &DeckValues::source_deck_index_changed);
}

// Height comes first here, unlike the usual width and height: an area 600 wide and 80 high is
// reported as (80, 600). One record means one signal even when both change.
void DeckValues::report_view_size(double height, double width)
{
    set_view_size(WaveformViewSize{height, width});
}

void DeckValues::show_view_range(double centre, double span)
{
    set_view_range(WaveformViewRange{centre, span});
}

} // namespace qm::ui
