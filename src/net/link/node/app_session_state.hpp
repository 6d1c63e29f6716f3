// The application's editable copy of the session state, and the tempo push the network thread runs on
// every beat of the live deck: capture, set the tempo, force the beat, commit. Never waits for the Link
// IO thread.
#pragma once

#include "net/link/node/controller_state.hpp"
#include "net/link/node/timeline.hpp"

namespace qm::link {

struct AppSessionSnapshot
{
    Timeline timeline; // host time
    bool is_playing = false;
    TimeSpan time; // when the start/stop state takes effect, host time
    friend bool operator==(const AppSessionSnapshot&, const AppSessionSnapshot&) = default;
};

// `captured` as read from the client state, `current` as edited; all zero when the client state was busy.
struct AppSessionState
{
    AppSessionSnapshot captured;
    AppSessionSnapshot current;
    bool valid = false; // the capture got the client state
};

// One try on the client state; the all-zero state when another holder has it.
AppSessionState capture_app_session_state(const ControllerRecords& records);

// The current tempo becomes `bpm` (clamped to 20..999), the beat at `at` staying where it was.
void set_tempo(AppSessionState& state, TimeSpan at, double bpm);

// The current timeline is moved so that `beat` falls at `at`, in phase with a quantum of 4 beats.
void force_beat_at_time(AppSessionState& state, TimeSpan at, double beat);

// Applies what changed between `captured` and `current` to the client state and, through the session's
// transform, to the session timeline, then pushes the node state. Runs on the caller's thread, never waits
// for the Link IO thread, allocates nothing on its steady path.
void commit_app_session_state(ControllerRecords& records, const AppSessionState& state);

// One tempo push: capture, host time now, set_tempo, force_beat_at_time, commit. A non-finite beat or
// tempo changes nothing (logged once per records).
void push_tempo(ControllerRecords& records, double beat, double bpm);

} // namespace qm::link
