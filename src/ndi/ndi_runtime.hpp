// Our own layer over the NDI runtime library, loaded at run time: its five entry points and the two
// records they take, declared here field for field in the order the runtime reads them.
#pragma once

#include "util/result.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace qm::ndi {

// The runtime's file name, found by the dynamic loader's search (LD_LIBRARY_PATH, the system folders).
inline constexpr const char* kNdiLibraryName = "libndi.so.6";

// What a sender is made with.
struct NdiSendCreateRecord
{
    const char* p_ndi_name = nullptr; // the source name, zero-terminated
    const char* p_groups = nullptr;   // none
    bool clock_video = true;
    bool clock_audio = true;
};

// Four 8-bit components per pixel, alpha last: the FourCC code "RGBA".
inline constexpr std::uint32_t kFourCcRgba =
    std::uint32_t('R') | std::uint32_t('G') << 8 | std::uint32_t('B') << 16 | std::uint32_t('A') << 24;
inline constexpr int kFrameFormatProgressive = 1;

// One video frame as the runtime's version-2 frame record.
struct NdiVideoFrameRecord
{
    int xres = 0;
    int yres = 0;
    std::uint32_t fourcc = kFourCcRgba;
    int frame_rate_n = 0;
    int frame_rate_d = 1000;
    float picture_aspect_ratio = 16.0f / 9.0f;
    int frame_format_type = kFrameFormatProgressive;
    std::int64_t timecode = 0; // 100 ns units
    std::uint8_t* p_data = nullptr;
    int line_stride_in_bytes = 0;
    const char* p_metadata = nullptr;
    std::int64_t timestamp = 0;
};

// The loaded library and its entry points; unloaded when destroyed. Thread-safe: no (the NDI thread).
class NdiRuntime
{
  public:
    using Sender = void*;

    // Loads the library at `path` (a bare file name goes through the loader's search) and finds the
    // five entry points; the loader's message when either fails.
    static Result<std::unique_ptr<NdiRuntime>> load(const std::string& path);

    NdiRuntime(const NdiRuntime&) = delete;
    NdiRuntime& operator=(const NdiRuntime&) = delete;
    ~NdiRuntime();

    // NDIlib_initialize: true when the runtime can be used.
    bool initialize();
    // NDIlib_send_create: a sender, or null when the runtime made none.
    Sender send_create(const NdiSendCreateRecord& record);
    // NDIlib_send_send_video_v2: the frame's pixels are read during the call only.
    void send_video(Sender sender, const NdiVideoFrameRecord& frame);
    // NDIlib_send_destroy.
    void send_destroy(Sender sender);
    // NDIlib_destroy.
    void destroy();

  private:
    struct Entries
    {
        bool (*initialize)() = nullptr;
        void* (*send_create)(const NdiSendCreateRecord*) = nullptr;
        void (*send_send_video_v2)(void*, const NdiVideoFrameRecord*) = nullptr;
        void (*send_destroy)(void*) = nullptr;
        void (*destroy)() = nullptr;
    };

    NdiRuntime(void* handle, Entries entries) : handle_(handle), entries_(entries) {}

    void* handle_;
    Entries entries_;
};

} // namespace qm::ndi
