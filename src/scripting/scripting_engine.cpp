// Building the Lua engine, its two threads and the handle's release.
#include "scripting/scripting_engine.hpp"

#include <system_error>
#include <variant>

#include <fmt/format.h>
#include <lua5.4/lua.h>

#include "logging/log.hpp"
#include "scripting/script_manager.hpp"

namespace qm::scripting {

namespace {

// Runs the module's chunk and leaves its value on the stack.
Result<void> evaluate_module(LuaState& lua, const BuiltinModule& module)
{
    const std::string chunk_name = fmt::format("{}.lua", module.name);
    // A source that is one expression, such as `{a = 1}`, needs the `return` in front to yield its
    // value. One made of statements, such as `local m = {} return m`, does not compile that way
    // and is run as it stands below. Once this form compiles, an error while it runs is returned,
    // not retried.
    if (lua.load("return " + module.source, chunk_name)) {
        return lua.call(0, 1, kLoadBudget);
    }
    return lua.run(module.source, chunk_name, 1, kLoadBudget);
}

} // namespace

// Modules are installed in list order under one hold of the state's lock, so a chunk can use the
// globals of the modules before it.
void install_builtin_modules(LuaState& lua, const std::vector<BuiltinModule>& modules)
{
    const auto held = lua.lock();
    for (const auto& module : modules) {
        if (auto value = evaluate_module(lua, module); !value) {
            log::logger("scripting")
                ->error("Failed to load the bundled {} extension: {}", module.name, value.error());
            continue;
        }
        // Pops the value evaluate_module left on the stack, so it must run only after a success.
        lua_setglobal(lua.raw(), module.name.c_str());
    }
}

ScriptingHandle::ScriptingHandle(std::shared_ptr<ScriptingEngine> engine_record,
                                 std::shared_ptr<ScriptState> state_record,
                                 std::shared_ptr<ScriptEventQueue> event_queue,
                                 std::shared_ptr<ScriptCommandQueue> command_queue)
    : engine(std::move(engine_record)), state(std::move(state_record)), events(std::move(event_queue)),
      commands(std::move(command_queue))
{
}

ScriptingHandle::~ScriptingHandle()
{
    engine->first_load.finish(); // an event thread waiting for it stops at once
    (void)events->post(script_event::Stop{});
    (void)commands->post(script_command::Stop{});
    // Not joinable when create_lua_engine failed before this thread started; join() would then
    // throw.
    if (event_thread_.joinable()) {
        event_thread_.join();
    }
    if (manager_thread_.joinable()) {
        manager_thread_.join();
    }
}

Result<std::shared_ptr<ScriptingHandle>> create_lua_engine(LuaEngineParts parts)
{
    auto event_queue = std::make_shared<ScriptEventQueue>();
    auto command_queue = std::make_shared<ScriptCommandQueue>();

    auto lua = LuaState::create(parts.lua_options);
    if (!lua) {
        return make_error(lua.error());
    }
    auto engine = std::make_shared<ScriptingEngine>();
    engine->lua = std::move(lua).value();
    auto handle = std::make_shared<ScriptingHandle>(
        engine, std::make_shared<ScriptState>(*parts.status_clock), event_queue, command_queue);
    {
        // Scoped so that the lock is released before install_builtin_modules, which takes it
        // itself.
        const auto held = engine->lua->lock();
        auto context = std::make_shared<HostContext>();
        context->net = std::move(parts.network);
        context->mediator = std::move(parts.mediator);
        context->live = std::move(parts.live);
        context->midi = std::move(parts.midi);
        // The event thread is given this same flag, so what it sets around onDeckSelected is
        // visible to the host functions.
        context->in_deck_selected = handle->in_deck_selected;
        install_host_functions(*engine->lua, std::move(context));
    }
    install_builtin_modules(*engine->lua, parts.modules);
    if (parts.load_extensions) {
        const auto held = engine->lua->lock();
        parts.load_extensions(*engine->lua);
    }

    try {
        // The threads capture the shared parts but not the handle itself: a captured handle would
        // keep its own count above zero, and the destructor that posts Stop would never run.
        handle->event_thread_ =
            std::thread([event_queue, engine, state = handle->state, flag = handle->in_deck_selected] {
                run_script_event_thread(*event_queue, engine, state, flag);
            });
        handle->manager_thread_ =
            std::thread([path = std::move(parts.project_path), command_queue, engine, state = handle->state,
                         extensions = std::move(parts.load_extensions)] {
                run_script_manager_thread(path, *command_queue, engine, state, extensions);
            });
    } catch (const std::system_error& e) {
        // If only the second thread failed to start, the first is already running; returning drops
        // the handle, whose destructor stops and joins it.
        return make_error(fmt::format("cannot start a scripting thread: {}", e.what()));
    }
    return handle;
}

} // namespace qm::scripting
