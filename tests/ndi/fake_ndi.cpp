// The test build's NDI runtime: records sender records and frames, and fails or hangs on demand. Loaded by
// the whole program, it also writes what it saw into the folder QM_FAKE_NDI_RECORD names (see fake_ndi.hpp).
#include "fake_ndi.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

namespace {

using qm::ndi::test::FakeNdi;
using qm::ndi::test::FakeNdiFrame;
using qm::ndi::test::kFakeNdiEvents;
using qm::ndi::test::kFakeNdiPicture;

// Exports the NDI C entry points and answers them from one shared record, g_fake, which a test
// reaches through fake_ndi_control() to set the answers and read the counts. Each NDI entry point
// takes g_fake.mutex, updates the record and adds an event line through the Recorder. The send and
// destroy calls first pass through hang_if_blocking(), which releases the mutex before it waits,
// so the record stays readable while a call hangs. SendCreate and VideoFrameV2 are the caller's
// records seen through plain pointers, so their field order and types must match what the caller
// passes.
struct SendCreate
{
    const char* p_ndi_name;
    const char* p_groups;
    bool clock_video;
    bool clock_audio;
};

// Nothing checks this layout across the C boundary: a moved or resized field would make every
// later one read from the wrong offset.
struct VideoFrameV2
{
    int xres;
    int yres;
    std::uint32_t fourcc;
    int frame_rate_n;
    int frame_rate_d;
    float picture_aspect_ratio;
    int frame_format_type;
    std::int64_t timecode;
    std::uint8_t* p_data;
    int line_stride_in_bytes;
    const char* p_metadata;
    std::int64_t timestamp;
};

// The single state of this loaded library. Its own mutex guards it, and code that reaches it
// through the control pointer has to take that lock as well.
FakeNdi g_fake;
// Only the address is used: it is the handle given out by send_create and compared again in
// send_video.
int g_sender_object = 0;

// Every this many frames the latest picture is written out.
constexpr std::uint64_t kPictureEvery = 10;

std::int64_t monotonic_ns()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds are widened before the multiplication: 2 s and 5 ns give 2000000005.
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// The record folder of a process that loaded the fake: its event lines and its latest picture. Called
// with g_fake.mutex held.
class Recorder
{
  public:
    Recorder()
    {
        const char* folder = std::getenv("QM_FAKE_NDI_RECORD");
        if (folder != nullptr && *folder != '\0') {
            folder_ = folder;
            // Append mode keeps lines that are already in the file. If the open fails, events_
            // stays null and line() does nothing, while picture() still tries on its own.
            events_ = std::fopen((folder_ + "/" + kFakeNdiEvents).c_str(), "a");
        }
    }
    ~Recorder()
    {
        if (events_ != nullptr) {
            std::fclose(events_);
        }
    }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    void line(const std::string& text)
    {
        if (events_ == nullptr) {
            return;
        }
        std::fprintf(events_, "%lld %s\n", static_cast<long long>(monotonic_ns()), text.c_str());
        // Flushed line by line, so another process can follow the events and a killed process
        // loses none already written.
        std::fflush(events_);
    }

    // The picture replaces the last one whole (written beside it, then renamed).
    void picture(const std::uint8_t* pixels, std::size_t bytes)
    {
        if (folder_.empty()) {
            return;
        }
        const std::string target = folder_ + "/" + kFakeNdiPicture;
        const std::string part = target + ".part";
        std::FILE* out = std::fopen(part.c_str(), "wb");
        if (out == nullptr) {
            return;
        }
        const bool written = std::fwrite(pixels, 1, bytes, out) == bytes;
        // fclose comes first in the condition so that the file is closed even after a short write.
        // If either step failed, the previous picture stays in place.
        if (std::fclose(out) == 0 && written) {
            std::rename(part.c_str(), target.c_str());
        }
    }

  private:
    std::string folder_;
    std::FILE* events_ = nullptr;
};

Recorder& recorder()
{
    // Built on first use, so the folder variable is read at the first recorded call; later changes
    // to it have no effect.
    static Recorder instance;
    return instance;
}

// A hung driver's call: it returns only after two minutes, so a process left with it still ends.
void hang_if_blocking(const char* call)
{
    {
        // The inner scope ends the lock before the wait below. Holding it would also block tests
        // that want to look at g_fake during the hang.
        std::lock_guard lock(g_fake.mutex);
        // The environment is read once per process, whereas block_calls is looked at again on
        // every call.
        static const bool from_environment = [] {
            const char* block = std::getenv("QM_FAKE_NDI_BLOCK");
            return block != nullptr && std::strcmp(block, "1") == 0;
        }();
        if (!g_fake.block_calls && !from_environment) {
            return;
        }
        recorder().line(std::string("blocked ") + call);
    }
    // 1200 waits of 100 ms make 120 seconds. block_calls is not checked again here, so clearing it
    // does not wake a call that already hangs. Afterwards the caller carries on and records the
    // call as usual.
    for (int i = 0; i < 1200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) FakeNdi* fake_ndi_control()
{
    // Handed out without locking; the pointer is valid only while this library stays loaded.
    return &g_fake;
}

__attribute__((visibility("default"))) bool NDIlib_initialize()
{
    std::lock_guard lock(g_fake.mutex);
    ++g_fake.initialise_calls;
    // With fail_initialise at 2, the first two calls return false and the third true. All three
    // are counted in initialise_calls.
    if (g_fake.fail_initialise > 0) {
        --g_fake.fail_initialise;
        recorder().line("initialize 0");
        return false;
    }
    recorder().line("initialize 1");
    return true;
}

__attribute__((visibility("default"))) void* NDIlib_send_create(const SendCreate* record)
{
    std::lock_guard lock(g_fake.mutex);
    ++g_fake.send_creates;
    // A std::string cannot be built from a null pointer, so a missing name is recorded as a marker
    // text.
    g_fake.sender_name = record->p_ndi_name != nullptr ? record->p_ndi_name : "<null>";
    g_fake.groups_null = record->p_groups == nullptr;
    g_fake.clock_video = record->clock_video;
    g_fake.clock_audio = record->clock_audio;
    recorder().line("send_create " + g_fake.sender_name);
    // The request has been counted and recorded by now, even when the answer is a null sender.
    return g_fake.null_sender ? nullptr : &g_sender_object;
}

__attribute__((visibility("default"))) void NDIlib_send_send_video_v2(void* sender, const VideoFrameV2* frame)
{
    // Must come before the lock: it takes the same mutex, which is not recursive.
    hang_if_blocking("send_video");
    std::lock_guard lock(g_fake.mutex);
    FakeNdiFrame seen;
    seen.xres = frame->xres;
    seen.yres = frame->yres;
    seen.fourcc = frame->fourcc;
    seen.frame_rate_n = frame->frame_rate_n;
    seen.frame_rate_d = frame->frame_rate_d;
    seen.picture_aspect_ratio = frame->picture_aspect_ratio;
    seen.frame_format_type = frame->frame_format_type;
    seen.timecode = frame->timecode;
    seen.has_data = frame->p_data != nullptr;
    seen.line_stride_in_bytes = frame->line_stride_in_bytes;
    seen.metadata_null = frame->p_metadata == nullptr;
    seen.timestamp = frame->timestamp;
    seen.sender_was_made = sender == &g_sender_object;
    // The list stops growing at kKeptFrames, while frame_count goes on counting.
    if (g_fake.frames.size() < FakeNdi::kKeptFrames) {
        g_fake.frames.push_back(seen);
    }
    ++g_fake.frame_count;
    // Both factors must be positive before the conversion to size_t, where a negative value would
    // become a huge byte count.
    if (frame->p_data != nullptr && frame->line_stride_in_bytes > 0 && frame->yres > 0) {
        // The size covers whole rows with their padding: a stride of 7680 and 1080 rows give
        // 8294400 bytes.
        const auto bytes = static_cast<std::size_t>(frame->line_stride_in_bytes) * frame->yres;
        g_fake.last_pixels.assign(frame->p_data, frame->p_data + bytes);
        // frame_count was already raised, so frames 1, 11, 21 and so on are written, and the first
        // picture appears at once.
        if (g_fake.frame_count % kPictureEvery == 1) {
            recorder().picture(frame->p_data, bytes);
        }
    }
    recorder().line("frame " + std::to_string(frame->xres) + " " + std::to_string(frame->yres) + " " +
                    std::to_string(frame->frame_rate_n) + " " + std::to_string(frame->frame_rate_d) + " " +
                    std::to_string(frame->line_stride_in_bytes) + " " + std::to_string(frame->timecode));
}

// The sender argument is ignored, so each call counts, whichever handle it was given.
__attribute__((visibility("default"))) void NDIlib_send_destroy(void*)
{
    hang_if_blocking("send_destroy");
    std::lock_guard lock(g_fake.mutex);
    ++g_fake.send_destroys;
    recorder().line("send_destroy");
}

__attribute__((visibility("default"))) void NDIlib_destroy()
{
    // Waits before counting, so destroys stays unchanged for as long as the call hangs.
    hang_if_blocking("destroy");
    std::lock_guard lock(g_fake.mutex);
    ++g_fake.destroys;
    recorder().line("destroy");
}

} // extern "C"
