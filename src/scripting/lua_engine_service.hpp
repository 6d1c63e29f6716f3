// The program's Lua engine behind start-up's interface: it holds the scripting handle until shutdown.
#pragma once

#include "midi/midi_out.hpp"
#include "scripting/lua_engine.hpp"
#include "scripting/scripting_engine.hpp"

namespace qm::scripting {

class LuaEngineService final : public LuaEngine
{
  public:
    // `midi` null: scripts find no output port open.
    explicit LuaEngineService(std::shared_ptr<midi::MidiOutPort> midi) : midi_(std::move(midi)) {}
    Result<void> create_lua_engine(const LuaEngineInputs& inputs,
                                   const std::vector<std::uint32_t>& cue_ids) override;
    void set_status_sink(ScriptStatusSink sink) override;
    std::shared_ptr<CommandSender<ScriptEvent>> script_events() const override;
    std::shared_ptr<CommandSender<ScriptCommand>> script_commands() const override
    {
        return handle_ ? handle_->commands : nullptr;
    }
    std::shared_ptr<ScriptState> script_state() const override { return handle_ ? handle_->state : nullptr; }
    // Releases the handle: both threads handle what was posted before, then end.
    void stop() override { handle_.reset(); }
    const std::shared_ptr<ScriptingHandle>& handle() const { return handle_; }

  private:
    std::shared_ptr<midi::MidiOutPort> midi_;
    std::shared_ptr<ScriptingHandle> handle_;
    // Kept past the handle's release: posts then fail quietly.
    std::shared_ptr<CommandSender<ScriptEvent>> events_;
};

} // namespace qm::scripting
