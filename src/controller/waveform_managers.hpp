// Making the windows' waveform managers at start-up, and its stand-in until the renderers land.
#pragma once

namespace qm::controller {

// Thread-safe: no (start-up only).
class WaveformManagers
{
  public:
    virtual ~WaveformManagers() = default;
    // The waveform managers: main window, Monitor window, then one per deck window.
    virtual void create_waveform_managers(int count) = 0;
};

class WaveformManagersStandIn final : public WaveformManagers
{
  public:
    void create_waveform_managers(int) override {}
};

} // namespace qm::controller
