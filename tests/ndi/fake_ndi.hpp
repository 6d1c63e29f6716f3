// The test build's own NDI runtime (libndi.so.6): what it was asked to do, and how it answers. Its
// records are declared here from the field order the program passes, not taken from the program.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace qm::ndi::test {

// Where a process that loaded the fake writes what it saw, when its environment names a folder in
// QM_FAKE_NDI_RECORD: one line per call in kFakeNdiEvents ("<CLOCK_MONOTONIC ns> initialize 1",
// "... send_create <name>", "... frame <xres> <yres> <rate n> <rate d> <stride> <timecode>",
// "... send_destroy", "... destroy", "... blocked <call>" before a call that hangs) and, every tenth frame,
// the frame's pixels (stride x rows, as sent) in kFakeNdiPicture, replaced whole.
inline constexpr const char* kFakeNdiEvents = "ndi-events.txt";
inline constexpr const char* kFakeNdiPicture = "ndi-frame.rgba";

// One video frame as the fake received it; the pixels are kept for the latest frame only.
struct FakeNdiFrame
{
    int xres = 0;
    int yres = 0;
    std::uint32_t fourcc = 0;
    int frame_rate_n = 0;
    int frame_rate_d = 0;
    float picture_aspect_ratio = 0.0f;
    int frame_format_type = 0;
    std::int64_t timecode = 0;
    bool has_data = false;
    int line_stride_in_bytes = 0;
    bool metadata_null = false;
    std::int64_t timestamp = -1;
    bool sender_was_made = false; // sent through the instance the fake handed out
};

struct FakeNdi
{
    std::mutex mutex;
    // How it answers.
    int fail_initialise = 0; // this many initialisations fail first
    bool null_sender = false;
    // A hung driver: every send and destroy call blocks (two minutes at most) after its "blocked <call>"
    // line. Also on when the process's environment sets QM_FAKE_NDI_BLOCK=1.
    bool block_calls = false;
    // What it saw.
    int initialise_calls = 0;
    int send_creates = 0;
    std::string sender_name;
    bool groups_null = false;
    bool clock_video = false;
    bool clock_audio = false;
    std::vector<FakeNdiFrame> frames; // the first kKeptFrames
    std::uint64_t frame_count = 0;
    std::vector<std::uint8_t> last_pixels;
    int send_destroys = 0;
    int destroys = 0;

    static constexpr std::size_t kKeptFrames = 1000;

    void reset(int failures = 0, bool null = false)
    {
        std::lock_guard lock(mutex);
        fail_initialise = failures;
        null_sender = null;
        block_calls = false;
        initialise_calls = 0;
        send_creates = 0;
        sender_name.clear();
        groups_null = false;
        clock_video = clock_audio = false;
        frames.clear();
        frame_count = 0;
        last_pixels.clear();
        send_destroys = 0;
        destroys = 0;
    }
};

} // namespace qm::ndi::test

// The fake's state, shared with the test that loaded it.
extern "C" qm::ndi::test::FakeNdi* fake_ndi_control();
