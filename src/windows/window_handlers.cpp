// The recording stand-in of the window handlers.
#include "windows/window_handlers.hpp"

#include <fmt/format.h>

#include <utility>

namespace qm::windows {

std::string call_text(const char* name, const std::vector<std::string>& args)
{
    std::string text = std::string(name) + "(";
    for (std::size_t i = 0; i < args.size(); ++i) {
        text += (i > 0 ? "," : "") + args[i];
    }
    return text + ")";
}

std::string arg_text(int value)
{
    return std::to_string(value);
}
std::string arg_text(double value)
{
    return fmt::format("{}", value);
}
std::string arg_text(bool value)
{
    return value ? "true" : "false";
}
std::string arg_text(const QString& value)
{
    return value.toStdString();
}

namespace {

template <class... Args> std::vector<std::string> arg_texts(const Args&... args)
{
    return {arg_text(args)...};
}

} // namespace

#define QM_DEFINE_RECORDED_HANDLER(name, params, args)                                                       \
    void RecordingWindowHandlers::name params                                                                \
    {                                                                                                        \
        calls.push_back(call_text(#name, arg_texts args));                                                   \
    }
QM_WINDOW_HANDLERS(QM_DEFINE_RECORDED_HANDLER)
#undef QM_DEFINE_RECORDED_HANDLER

double RecordingWindowHandlers::cue_editor_beat_position_at(double time)
{
    calls.push_back(call_text("cue_editor_beat_position_at", {arg_text(time)}));
    return time * 2.0;
}

} // namespace qm::windows
