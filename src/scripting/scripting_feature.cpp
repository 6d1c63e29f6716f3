// The scripts' feature.
#include "scripting/scripting_feature.hpp"

#include "scripting/script_event_channel.hpp"
#include "scripting/script_feed_events.hpp"
#include "scripting/script_manager.hpp"
#include "services/ui_side.hpp"

namespace qm::scripting {

namespace {

// Connects the Lua engine to the program at two points: feed events are wrapped for the script
// event queue, and the script editor gets the command queue and the status lines. It holds only
// the engine and asks it for each part when a hook is called, so the engine must have been created
// by then for its parts to be found.
class ScriptingFeature final : public services::Feature
{
  public:
    explicit ScriptingFeature(std::shared_ptr<LuaEngine> lua) : lua_(std::move(lua)) {}
    std::string_view name() const override { return "scripts"; }
    void add_feed_listeners(const services::FeatureContext&,
                            services::FeedListeners& listeners) const override
    {
        // Null adds no listener, so the feed then runs without scripts.
        if (auto events = lua_->script_events()) {
            listeners.push_back(
                std::make_shared<ScriptFeedEvents>(std::make_shared<ScriptEventChannel>(std::move(events))));
        }
    }

    // The script editor's: the script manager's queue and the scripts' last status lines.
    void start_ui(services::UiSideContext& context) const override
    {
        context.objects.provide<ScriptCommandSender>(lua_->script_commands());
        // Provided as const, so it is found only by `find<const ScriptState>`.
        context.objects.provide<const ScriptState>(lua_->script_state());
    }

  private:
    std::shared_ptr<LuaEngine> lua_;
};

} // namespace

std::shared_ptr<const services::Feature> make_scripting_feature(std::shared_ptr<LuaEngine> lua)
{
    return std::make_shared<ScriptingFeature>(std::move(lua));
}

} // namespace qm::scripting
