// Loading the NDI runtime and calling its entry points.
#include "ndi/ndi_runtime.hpp"

#include <dlfcn.h>

#include <fmt/format.h>

namespace qm::ndi {

namespace {

// Opens the NDI library and forwards calls to the entry points found in it by name. load yields an
// object with all five pointers set, or an error and no open handle. The caller keeps the order:
// initialize, then the sender calls, then destroy, and last the destructor, which just unloads.
std::string loader_error(const std::string& fallback)
{
    // Reading the message also clears it, and the text belongs to the loader, hence the copy.
    const char* text = ::dlerror();
    return text != nullptr ? std::string(text) : fallback;
}

template <typename F> bool find_entry(void* handle, const char* name, F& entry)
{
    void* symbol = ::dlsym(handle, name);
    if (symbol == nullptr) {
        return false;
    }
    // F is taken from the Entries field, so that declaration alone fixes the signature; the lookup
    // checks the name and nothing else.
    entry = reinterpret_cast<F>(symbol);
    return true;
}

} // namespace

Result<std::unique_ptr<NdiRuntime>> NdiRuntime::load(const std::string& path)
{
    ::dlerror();
    // RTLD_NOW makes an unresolved function of the library fail here, not at its first call;
    // RTLD_LOCAL keeps its symbols out of later lookups.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return make_error(loader_error(fmt::format("{}: cannot be loaded", path)));
    }
    Entries entries;
    const char* missing = nullptr;
    if (!find_entry(handle, "NDIlib_initialize", entries.initialize)) {
        missing = "NDIlib_initialize";
    } else if (!find_entry(handle, "NDIlib_send_create", entries.send_create)) {
        missing = "NDIlib_send_create";
    } else if (!find_entry(handle, "NDIlib_send_send_video_v2", entries.send_send_video_v2)) {
        missing = "NDIlib_send_send_video_v2";
    } else if (!find_entry(handle, "NDIlib_send_destroy", entries.send_destroy)) {
        missing = "NDIlib_send_destroy";
    } else if (!find_entry(handle, "NDIlib_destroy", entries.destroy)) {
        missing = "NDIlib_destroy";
    }
    if (missing != nullptr) {
        // Taken before dlclose, which may replace the loader's message.
        auto error = loader_error(fmt::format("{}: undefined symbol: {}", path, missing));
        ::dlclose(handle);
        return make_error(std::move(error));
    }
    return std::unique_ptr<NdiRuntime>(new NdiRuntime(handle, entries));
}

NdiRuntime::~NdiRuntime()
{
    ::dlclose(handle_);
}

bool NdiRuntime::initialize()
{
    return entries_.initialize();
}

NdiRuntime::Sender NdiRuntime::send_create(const NdiSendCreateRecord& record)
{
    return entries_.send_create(&record);
}

void NdiRuntime::send_video(Sender sender, const NdiVideoFrameRecord& frame)
{
    entries_.send_send_video_v2(sender, &frame);
}

void NdiRuntime::send_destroy(Sender sender)
{
    entries_.send_destroy(sender);
}

void NdiRuntime::destroy()
{
    entries_.destroy();
}

} // namespace qm::ndi
