// Row records of the bridge's per-deck models: waveform view size and range, and cue table rows.
#pragma once

#include "util/cue_rows.hpp"

#include <QMetaType>
#include <QObject>
#include <QString>

namespace qm::ui {

// Logical size of a deck panel's waveform area; field order height, width.
struct WaveformViewSize
{
    Q_GADGET
    Q_PROPERTY(double height MEMBER height)
    Q_PROPERTY(double width MEMBER width)
  public:
    double height = 0;
    double width = 0;
    bool operator==(const WaveformViewSize&) const = default;
};

// Visible part of a deck's waveform, in seconds of the track.
struct WaveformViewRange
{
    Q_GADGET
    Q_PROPERTY(double centre MEMBER centre)
    Q_PROPERTY(double span MEMBER span)
  public:
    double centre = 0;
    double span = 0;
    bool operator==(const WaveformViewRange&) const = default;
};

// One cue row of every cue model and table is the program's own record.
using qm::CueTableRow;

} // namespace qm::ui

Q_DECLARE_METATYPE(qm::ui::WaveformViewSize)
Q_DECLARE_METATYPE(qm::ui::WaveformViewRange)
