// DeckValues: one viewer deck's values in one window's copy of the bridge.
#pragma once

#include "ui/list_models.hpp"
#include "ui/row_types.hpp"

#include <QImage>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace qm::ui {

// Every value has its own change signal, so a view bound to one value of one deck is not woken by
// the others. Every write is change-only: an equal value stores nothing and emits nothing (images
// and pictures compare by their data's identity). The cue models are shared by identity between
// windows; they start as one empty model each.
// Thread-safe: no (UI thread only).
class DeckValues : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("One per deck and window")
    Q_PROPERTY(QString title READ title WRITE set_title NOTIFY title_changed)
    Q_PROPERTY(QString artist READ artist WRITE set_artist NOTIFY artist_changed)
    Q_PROPERTY(QString album READ album WRITE set_album NOTIFY album_changed)
    Q_PROPERTY(
        QString setlist_offset READ setlist_offset WRITE set_setlist_offset NOTIFY setlist_offset_changed)
    Q_PROPERTY(QString time_text READ time_text WRITE set_time_text NOTIFY time_text_changed)
    Q_PROPERTY(int beat READ beat WRITE set_beat NOTIFY beat_changed)
    Q_PROPERTY(double bpm READ bpm WRITE set_bpm NOTIFY bpm_changed)
    Q_PROPERTY(double level READ level WRITE set_level NOTIFY level_changed)
    Q_PROPERTY(double progress READ progress WRITE set_progress NOTIFY progress_changed)
    Q_PROPERTY(QVariant window_image READ window_image_value NOTIFY window_image_changed)
    Q_PROPERTY(QVariant waveform_image READ waveform_image_value NOTIFY waveform_image_changed)
    Q_PROPERTY(qm::ui::WaveformViewSize view_size READ view_size NOTIFY view_size_changed)
    Q_PROPERTY(qm::ui::WaveformViewRange view_range READ view_range NOTIFY view_range_changed)
    Q_PROPERTY(qm::ui::RowListModel* cues READ cues_object NOTIFY cues_changed)
    Q_PROPERTY(qm::ui::RowListModel* track_cues READ track_cues_object NOTIFY track_cues_changed)
    Q_PROPERTY(int source_address_index READ source_address_index WRITE set_source_address_index NOTIFY
                   source_address_index_changed)
    Q_PROPERTY(int source_deck_index READ source_deck_index WRITE set_source_deck_index NOTIFY
                   source_deck_index_changed)

  public:
    // `time_text` is the deck's initial time: "00:00:00:00" for a deck, "" for the missing-deck stand-in.
    explicit DeckValues(QString time_text = QStringLiteral("00:00:00:00"), QObject* parent = nullptr);

    const QString& title() const { return title_; }
    void set_title(const QString& value);
    const QString& artist() const { return artist_; }
    void set_artist(const QString& value);
    const QString& album() const { return album_; }
    void set_album(const QString& value);
    const QString& setlist_offset() const { return setlist_offset_; }
    void set_setlist_offset(const QString& value);
    const QString& time_text() const { return time_text_; }
    void set_time_text(const QString& value);
    int beat() const { return beat_; }
    void set_beat(int value);
    double bpm() const { return bpm_; }
    void set_bpm(double value);
    double level() const { return level_; }
    void set_level(double value);
    double progress() const { return progress_; }
    void set_progress(double value);
    const QImage& window_image() const { return window_image_; }
    void set_window_image(const QImage& value);
    const WaveformPicture& waveform_image() const { return waveform_image_; }
    void set_waveform_image(const WaveformPicture& value);
    const WaveformViewSize& view_size() const { return view_size_; }
    void set_view_size(const WaveformViewSize& value);
    const WaveformViewRange& view_range() const { return view_range_; }
    void set_view_range(const WaveformViewRange& value);
    const CueRowsPtr& cues() const { return cues_; }
    void set_cues(CueRowsPtr value);
    const CueRowsPtr& track_cues() const { return track_cues_; }
    void set_track_cues(CueRowsPtr value);
    int source_address_index() const { return source_address_index_; }
    void set_source_address_index(int value);
    int source_deck_index() const { return source_deck_index_; }
    void set_source_deck_index(int value);

    // The panel reports the logical size of its waveform area (height, width, as the record orders them).
    Q_INVOKABLE void report_view_size(double height, double width);
    // Tests and tools set the visible range from QML.
    Q_INVOKABLE void show_view_range(double centre, double span);

    QVariant window_image_value() const { return RowTraits<QImage>::to_variant(window_image_); }
    QVariant waveform_image_value() const { return RowTraits<WaveformPicture>::to_variant(waveform_image_); }
    RowListModel* cues_object() const { return cues_.get(); }
    RowListModel* track_cues_object() const { return track_cues_.get(); }

  signals:
    void title_changed();
    void artist_changed();
    void album_changed();
    void setlist_offset_changed();
    void time_text_changed();
    void beat_changed();
    void bpm_changed();
    void level_changed();
    void progress_changed();
    void window_image_changed();
    void waveform_image_changed();
    void view_size_changed();
    void view_range_changed();
    void cues_changed();
    void track_cues_changed();
    void source_address_index_changed();
    void source_deck_index_changed();

  private:
    QString title_;
    QString artist_;
    QString album_;
    QString setlist_offset_;
    QString time_text_;
    int beat_ = 0;
    double bpm_ = 0;
    double level_ = 0;
    double progress_ = 0;
    QImage window_image_;
    WaveformPicture waveform_image_;
    WaveformViewSize view_size_;
    WaveformViewRange view_range_;
    CueRowsPtr cues_;
    CueRowsPtr track_cues_;
    // -1: no source address chosen.
    int source_address_index_ = -1;
    int source_deck_index_ = 0;
};

} // namespace qm::ui
