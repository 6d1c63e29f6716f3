// Row records of the bridge's per-deck models: waveform view size and range, and cue table rows.
#pragma once

#include "util/cue_rows.hpp"

#include <QImage>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <utility>

namespace qm::ui {

// Logical size of a deck panel's waveform area; field order height, width.
struct WaveformViewSize
{
    Q_GADGET
    QML_ANONYMOUS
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
    QML_ANONYMOUS
    Q_PROPERTY(double centre MEMBER centre)
    Q_PROPERTY(double span MEMBER span)
  public:
    double centre = 0;
    double span = 0;
    bool operator==(const WaveformViewRange&) const = default;
};

// A frame a window's waveform renderer drew into a GL texture of that window's context: the texture,
// its size in pixels and a counter that grows with every frame published (the renderer draws into the
// same texture again, so the counter tells a new frame from the last one).
struct TextureFrame
{
    Q_GADGET
    Q_PROPERTY(quint32 texture MEMBER texture)
    Q_PROPERTY(int width MEMBER width)
    Q_PROPERTY(int height MEMBER height)
    Q_PROPERTY(quint64 counter MEMBER counter)
  public:
    quint32 texture = 0;
    int width = 0;
    int height = 0;
    quint64 counter = 0;
    bool operator==(const TextureFrame&) const = default;
};

// One row of the rendered waveform pictures: an image in memory, or (when `frame.texture` is not 0)
// a texture frame of the window's renderer.
struct WaveformPicture
{
    WaveformPicture() = default;
    // NOLINTNEXTLINE(google-explicit-constructor): an image is a picture
    WaveformPicture(QImage picture) : image(std::move(picture)) {}
    // NOLINTNEXTLINE(google-explicit-constructor): so is a frame
    WaveformPicture(TextureFrame texture_frame) : frame(texture_frame) {}

    bool is_frame() const { return frame.texture != 0; }

    QImage image;
    TextureFrame frame;
};

// One cue row of every cue model and table is the program's own record.
using qm::CueTableRow;

} // namespace qm::ui

Q_DECLARE_METATYPE(qm::ui::WaveformViewSize)
Q_DECLARE_METATYPE(qm::ui::WaveformViewRange)
Q_DECLARE_METATYPE(qm::ui::TextureFrame)
