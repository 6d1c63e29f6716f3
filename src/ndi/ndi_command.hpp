// NdiCommand: a command to the NDI output thread (size and rate, track data, settings).
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace qm::ndi {

namespace ndi_command {

// Output frame rate and picture size in pixels.
struct SetFrameRate
{
    double frame_rate = 0.0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const SetFrameRate&) const = default;
};

// Load the deck's waveform from the cache, then its beat grid and cues.
struct LoadWaveform
{
    std::uint64_t deck = 0;
    std::string key;
    bool operator==(const LoadWaveform&) const = default;
};

struct LoadBeatgrid
{
    std::uint64_t deck = 0;
    std::string key;
    bool operator==(const LoadBeatgrid&) const = default;
};

struct LoadCues
{
    std::uint64_t deck = 0;
    std::string key;
    bool operator==(const LoadCues&) const = default;
};

// The full-UI picture (info panels) or the waveforms alone.
struct SetFullUi
{
    bool on = true;
    bool operator==(const SetFullUi&) const = default;
};

// Seconds of audio across a deck's waveform area.
struct SetWindowSeconds
{
    float seconds = 0.0f;
    bool operator==(const SetWindowSeconds&) const = default;
};

// The deck's title and artist for its info panel.
struct SetTrackText
{
    std::string title;
    std::string artist;
    std::uint64_t deck = 0;
    bool operator==(const SetTrackText&) const = default;
};

struct SetEnabled
{
    bool on = false;
    bool operator==(const SetEnabled&) const = default;
};

} // namespace ndi_command

using NdiCommand =
    std::variant<ndi_command::SetFrameRate, ndi_command::LoadWaveform, ndi_command::LoadBeatgrid,
                 ndi_command::LoadCues, ndi_command::SetFullUi, ndi_command::SetWindowSeconds,
                 ndi_command::SetTrackText, ndi_command::SetEnabled>;

} // namespace qm::ndi
