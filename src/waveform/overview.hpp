// The whole-track overview image the deck panels and the cue editor show above the waveform.
#pragma once

#include "waveform/cache_files.hpp"

#include <QImage>

#include <optional>

namespace qm::waveform {

// Draws every frame of the waveform into width x height RGBA pixels, transparent where nothing is
// drawn: per column the span of its frames' mixed peaks (always through the centre row) in the colour
// of its loudest frame. None for a waveform without frames or a size below 1 x 1.
// Thread-safe: yes (a pure function of its input).
std::optional<QImage> render_overview(const WaveformData& waveform, int width, int height);

} // namespace qm::waveform
