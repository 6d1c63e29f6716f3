// Recording stand-ins of the window and mediator handlers, and the mediator handlers' registration.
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

void RecordingMediatorHandlers::handle_live_deck_selected(std::int32_t deck, double value)
{
    record(call_text("handle_live_deck_selected", {arg_text(int(deck)), arg_text(value)}));
}

void RecordingMediatorHandlers::handle_timecode_b_deck_selected(std::int32_t deck, double value)
{
    record(call_text("handle_timecode_b_deck_selected", {arg_text(int(deck)), arg_text(value)}));
}

void RecordingMediatorHandlers::handle_live_flag(std::int32_t deck, double value)
{
    record(call_text("handle_live_flag", {arg_text(int(deck)), arg_text(value)}));
}

void RecordingMediatorHandlers::handle_record_cue(std::int32_t deck, std::string text)
{
    record(call_text("handle_record_cue", {arg_text(int(deck)), std::move(text)}));
}

void RecordingMediatorHandlers::handle_add_to_setlist(std::int32_t deck, std::string text)
{
    record(call_text("handle_add_to_setlist", {arg_text(int(deck)), std::move(text)}));
}

std::vector<std::string> RecordingMediatorHandlers::calls() const
{
    std::lock_guard lock(mutex_);
    return calls_;
}

void RecordingMediatorHandlers::record(std::string call)
{
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}

void register_mediator_handlers(Mediator& mediator, const std::shared_ptr<MediatorHandlers>& handlers)
{
    mediator.register_number_handler(kMediatorKeyLiveDeck, [handlers](std::int32_t deck, double value) {
        handlers->handle_live_deck_selected(deck, value);
    });
    mediator.register_number_handler(kMediatorKeyTimecodeBDeck, [handlers](std::int32_t deck, double value) {
        handlers->handle_timecode_b_deck_selected(deck, value);
    });
    mediator.register_number_handler(kMediatorKeyLive, [handlers](std::int32_t deck, double value) {
        handlers->handle_live_flag(deck, value);
    });
    mediator.register_text_handler(kMediatorKeyRecordCue, [handlers](std::int32_t deck, std::string text) {
        handlers->handle_record_cue(deck, std::move(text));
    });
    mediator.register_text_handler(kMediatorKeyAddToSetlist, [handlers](std::int32_t deck, std::string text) {
        handlers->handle_add_to_setlist(deck, std::move(text));
    });
}

} // namespace qm::windows
