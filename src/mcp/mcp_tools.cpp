// The MCP tool catalogue and calls.
#include "mcp/mcp_tools.hpp"

#include "scripting/script_manager.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>

namespace qm::mcp {

using nlohmann::json;

namespace {

// ---- The catalogue ----

struct Property
{
    // The three strings become the property's key, JSON type and help text in the tool's input
    // schema.
    const char* name;
    const char* type;
    const char* description;
};

// Builds one catalogue entry: name, annotations, description and a JSON Schema for the arguments.
// The schema only informs the client; the `check_` functions below test the arguments themselves.
json tool(const char* name, const char* title, bool read_only, bool destructive, const char* description,
          std::initializer_list<Property> properties, std::initializer_list<const char*> required,
          bool has_required = true)
{
    // Started as an object explicitly, so a tool without properties shows {} and not null.
    json props = json::object();
    for (const Property& p : properties) {
        props[p.name] = {{"description", p.description}, {"type", p.type}};
    }
    json schema = {{"type", "object"}, {"properties", std::move(props)}};
    // With `has_required` false the key is left out altogether; an empty list with it true would
    // give "required": [].
    if (has_required) {
        json names = json::array();
        for (const char* r : required) {
            names.push_back(r);
        }
        schema["required"] = std::move(names);
    }
    return {
        {"name", name},
        {"annotations", {{"destructiveHint", destructive}, {"readOnlyHint", read_only}, {"title", title}}},
        {"description", description},
        {"inputSchema", std::move(schema)}};
}

constexpr const char* kTrackOfCue = "Track the cue belongs to.";
constexpr const char* kCueIdOfCue = "Id of the cue, as reported by list_cues.";

// Entries offered in every mode. Each name must also stand in `kTools` with `advanced` false, or a
// client is offered a tool that `call_tool` turns down.
void add_simple_tools(json& tools)
{
    tools.push_back(tool(
        "add_cue", "Add Cue", false, false,
        "Add a cue to the cuelist for a track. Cues are created without a label. This is "
        "add-only: existing cues cannot be deleted, renamed or modified.",
        {{"track", "string", "Title of the track the cue belongs to, exactly as it appears on the deck."},
         {"time", "number", "Cue position in seconds from the start of the track."},
         {"beatgrid", "number", "Beatgrid position for the cue, in beats. Defaults to 0."}},
        {"track", "time"}));
    tools.push_back(tool("add_setlist_track", "Add Setlist Track", false, false,
                         "Append a track to the setlist with an optional timecode offset. This is add-only: "
                         "existing setlist entries cannot be removed or renamed.",
                         {{"track", "string", "Track title to append to the setlist."},
                          {"offset", "number", "Timecode offset for the track, in seconds. Defaults to 0."}},
                         {"track"}));
    tools.push_back(tool("list_cues", "List Cues", true, false,
                         "List the cues on a track, with their ids, times, beatgrid positions and labels. "
                         "Read-only.",
                         {{"track", "string", "Track title to list cues for."}}, {"track"}));
    // Takes no arguments: the schema has empty properties and no "required" key.
    tools.push_back(tool("list_setlist_tracks", "List Setlist Tracks", true, false,
                         "List the setlist entries, in order, with their timecode offsets. Read-only.", {},
                         {}, false));
}

// Entries listed in Advanced mode alone; their `kTools` rows carry `advanced` true, so a client
// that calls one from memory in another mode is still refused.
void add_advanced_tools(json& tools)
{
    // The destructive hint is set for the two removals only; the edits and script changes below
    // leave it false.
    tools.push_back(tool("remove_cue", "Remove Cue", false, true,
                         "Permanently delete a cue from a track by its id. Get the id from list_cues first. "
                         "This cannot be undone \u2014 confirm with the user.",
                         {{"track", "string", kTrackOfCue},
                          {"cue_id", "integer", "Id of the cue to delete, as reported by list_cues."}},
                         {"track", "cue_id"}));
    tools.push_back(tool("update_cue_time", "Update Cue Time", false, false,
                         "Change a cue's position, in seconds from the start of the track. The track's cues "
                         "stay sorted by time automatically.",
                         {{"track", "string", kTrackOfCue},
                          {"cue_id", "integer", kCueIdOfCue},
                          {"time", "number", "New position in seconds from the start of the track."}},
                         {"track", "cue_id", "time"}));
    tools.push_back(tool("update_cue_beat", "Update Cue Beat", false, false,
                         "Change a cue's beatgrid position, in beats.",
                         {{"track", "string", kTrackOfCue},
                          {"cue_id", "integer", kCueIdOfCue},
                          {"beatgrid", "number", "New beatgrid position, in beats."}},
                         {"track", "cue_id", "beatgrid"}));
    tools.push_back(tool("update_cue_beat_sync", "Update Cue Beat Sync", false, false,
                         "Set whether a cue fires from its beatgrid position (true) or its timecode position "
                         "(false).",
                         {{"track", "string", kTrackOfCue},
                          {"cue_id", "integer", kCueIdOfCue},
                          {"beat_sync", "boolean", "true = follow the beatgrid, false = follow timecode."}},
                         {"track", "cue_id", "beat_sync"}));
    tools.push_back(tool("remove_setlist_track", "Remove Setlist Track", false, true,
                         "Permanently remove a track from the setlist, along with its offset. This cannot be "
                         "undone \u2014 confirm with the user.",
                         {{"track", "string", "Exact setlist track title."}}, {"track"}));
    tools.push_back(
        tool("set_cue_script", "Set Cue Script", false, false,
             "Attach a Lua script to a cue, replacing any existing one. The script runs when the "
             "cue fires. It is compiled first and rejected if it does not parse. Scripts can send "
             "OSC/MIDI and react to the cue \u2014 ask the user what the cue should do before "
             "writing one.",
             {{"track", "string", kTrackOfCue},
              {"cue_id", "integer", kCueIdOfCue},
              {"script", "string", "Lua source to run when the cue fires."}},
             {"track", "cue_id", "script"}));
    // Read-only, yet listed among the advanced tools, so in Simple mode it is neither offered nor
    // run.
    tools.push_back(
        tool("get_cue_script", "Get Cue Script", true, false,
             "Return the Lua script currently attached to a cue, or a note that it has none, plus "
             "the last compile/runtime error from running it if any. Read-only.",
             {{"track", "string", kTrackOfCue}, {"cue_id", "integer", kCueIdOfCue}}, {"track", "cue_id"}));
}

// ---- Argument checks ----

// The first failed check's text.
struct Fault
{
    // Sent to the client as the text of the failed call, so it names the argument and the rule it
    // broke.
    std::string text;
};

// Gives null both for arguments that are not an object and for a missing key, so callers need one
// test for either. The pointer reaches into `arguments` and lasts only as long as they do.
const json* member(const json& arguments, const char* key)
{
    if (!arguments.is_object()) {
        return nullptr;
    }
    const auto found = arguments.find(key);
    return found == arguments.end() ? nullptr : &*found;
}

std::optional<Fault> check_track(const json& arguments, std::string& track)
{
    const json* value = member(arguments, "track");
    // A JSON null or a number counts as missing: no value is converted to a string.
    if (value == nullptr || !value->is_string()) {
        return Fault{"`track` is required and must be a string"};
    }
    track = value->get<std::string>();
    // Trimming serves the emptiness test alone. The title is kept as sent, so " Intro" passes and
    // is looked up with its space.
    if (trim_white_space(track).empty()) {
        return Fault{"`track` must not be empty"};
    }
    return std::nullopt;
}

std::optional<Fault> check_cue_id(const json& arguments, std::uint64_t& cue_id)
{
    const json* value = member(arguments, "cue_id");
    // Only a number written without sign, fraction or exponent parses as unsigned.
    if (value == nullptr || !value->is_number_unsigned()) {
        return Fault{"`cue_id` is required and must be a non-negative integer"};
    }
    // Read at 64 bits, so that a huge id is looked up as given and not as its low 32 bits.
    cue_id = value->get<std::uint64_t>();
    return std::nullopt;
}

std::optional<Fault> check_time(const json& arguments, double& time)
{
    const json* value = member(arguments, "time");
    if (value == nullptr || !value->is_number()) {
        return Fault{"`time` is required and must be a number of seconds"};
    }
    time = value->get<double>();
    // Zero, the very start of the track, is accepted. No upper bound is applied, as the track's
    // length is not known here.
    if (!std::isfinite(time) || time < 0.0) {
        return Fault{"`time` must be a non-negative, finite number"};
    }
    return std::nullopt;
}

// Missing or not a number: 0.
double optional_number(const json& arguments, const char* key)
{
    const json* value = member(arguments, key);
    return value != nullptr && value->is_number() ? value->get<double>() : 0.0;
}

// Shared by `add_cue`, where the beatgrid may be left out, and `update_cue_beat`, where it is the
// whole point of the call. Negative positions pass in both.
std::optional<Fault> check_beatgrid(const json& arguments, double& beatgrid, bool required)
{
    if (required) {
        const json* value = member(arguments, "beatgrid");
        if (value == nullptr || !value->is_number()) {
            return Fault{"`beatgrid` is required and must be a number of beats"};
        }
        beatgrid = value->get<double>();
    } else {
        // In the optional case a wrong type counts as absent: "beatgrid": "4" gives 0 and no
        // fault.
        beatgrid = optional_number(arguments, "beatgrid");
    }
    if (!std::isfinite(beatgrid)) {
        return Fault{"`beatgrid` must be a finite number"};
    }
    return std::nullopt;
}

std::optional<Fault> check_offset(const json& arguments, double& offset)
{
    // Like the optional beatgrid, a missing or mistyped offset becomes 0; a negative one is
    // accepted.
    offset = optional_number(arguments, "offset");
    if (!std::isfinite(offset)) {
        return Fault{"`offset` must be a finite number"};
    }
    return std::nullopt;
}

std::optional<Fault> check_beat_sync(const json& arguments, bool& beat_sync)
{
    const json* value = member(arguments, "beat_sync");
    // Only JSON true and false pass; 1, 0 and "true" are refused.
    if (value == nullptr || !value->is_boolean()) {
        return Fault{"`beat_sync` is required and must be true or false"};
    }
    beat_sync = value->get<bool>();
    return std::nullopt;
}

std::optional<Fault> check_script(const json& arguments, std::string& script)
{
    const json* value = member(arguments, "script");
    if (value == nullptr || !value->is_string()) {
        return Fault{"`script` is required and must be a string of Lua source"};
    }
    // Only the type is tested here, so an empty string passes; whether the source compiles is
    // asked later, in `set_cue_script`.
    script = value->get<std::string>();
    return std::nullopt;
}

// The flag is `is_error`. `call_tool` reads it to decide on the window refresh, so an edit that
// took place must come back through here.
ToolOutcome success(std::string text)
{
    return {false, std::move(text)};
}
ToolOutcome failure(std::string text)
{
    return {true, std::move(text)};
}

// Three decimals for all times, offsets and beat positions in replies: 1.5 reads "1.500" and
// 12.3456 reads "12.346". The stored values are not rounded.
std::string fixed3(double value)
{
    return fmt::format("{:.3f}", value);
}

// The pointer leads into the list itself, so call this with the cue lock held and drop the result
// before letting the lock go.
const project::Cue* find_cue(const project::CueList& list, const std::string& track, std::uint64_t cue_id)
{
    const auto* cues = list.cues_for_track(track);
    if (cues == nullptr) {
        return nullptr;
    }
    for (const auto& cue : *cues) {
        // The ids are compared before any narrowing: 4294967301 does not match cue 5, although its
        // low 32 bits are 5.
        if (cue.id == cue_id) {
            return &cue;
        }
    }
    return nullptr;
}

// Covers an unknown track as well as an unknown id, since `find_cue` gives null for both.
ToolOutcome no_cue(std::uint64_t cue_id, const std::string& track)
{
    return failure(
        fmt::format("No cue with id {} on \"{}\". Use list_cues to see valid ids.", cue_id, track));
}

std::size_t count_chars(std::string_view text)
{
    std::size_t count = 0;
    for (const char c : text) {
        // Counts each byte that does not continue a UTF-8 sequence, which is one per character:
        // "é" is C3 A9, and only C3 counts.
        count += (static_cast<unsigned char>(c) & 0xC0U) != 0x80U ? 1U : 0U;
    }
    return count;
}

// Reads the list without locking, so the caller must hold the cue lock. An unknown track counts 0.
std::size_t track_count(const project::CueList& list, const std::string& track)
{
    const auto* cues = list.cues_for_track(track);
    return cues == nullptr ? 0 : cues->size();
}

// ---- The tools ----

enum class Refresh
{
    // What a successful call makes the windows redraw; read-only tools use this value.
    none,
    cues,
    setlist
};

struct Call
{
    // References, not copies: a `Call` is valid only while the caller's arguments and handles
    // live, which holds for the one call that `call_tool` makes with it.
    const json& arguments;
    const ToolHandles& handles;
};

// Leaves the surrounding function with the first fault's text. Checks therefore stand before any
// lock or change, and their order decides which fault a client sees when several apply.
#define QM_MCP_CHECK(expr)                                                                                   \
    if (auto fault = (expr)) {                                                                               \
        return failure(std::move(fault->text));                                                              \
    }

ToolOutcome add_cue(const Call& c)
{
    std::string track;
    double time = 0.0;
    double beatgrid = 0.0;
    QM_MCP_CHECK(check_track(c.arguments, track));
    QM_MCP_CHECK(check_time(c.arguments, time));
    QM_MCP_CHECK(check_beatgrid(c.arguments, beatgrid, false));
    std::size_t count = 0;
    {
        // Adding and counting share one lock, so the count in the reply cannot include another
        // thread's edit. The reply is formatted after the lock is released.
        std::unique_lock lock(c.handles.cues->mutex);
        c.handles.cues->manager.add_cue(track, time, beatgrid);
        count = track_count(c.handles.cues->manager, track);
    }
    return success(
        fmt::format("Added cue at {}s to \"{}\" ({} cue(s) on this track).", fixed3(time), track, count));
}

ToolOutcome add_setlist_track(const Call& c)
{
    std::string track;
    double offset = 0.0;
    QM_MCP_CHECK(check_track(c.arguments, track));
    QM_MCP_CHECK(check_offset(c.arguments, offset));
    // Held from the duplicate search to the append; otherwise two sessions adding the same title
    // could both find it missing.
    std::lock_guard lock(c.handles.setlist->mutex);
    auto& setlist = c.handles.setlist->manager;
    for (const auto& title : setlist.titles()) {
        // Titles match byte for byte, case and spaces included. A repeat counts as success, and
        // the offset it carries is dropped.
        if (title == track) {
            return success(fmt::format("Track \"{}\" is already in the setlist; nothing added.", track));
        }
    }
    setlist.add_track(track, offset);
    return success(fmt::format("Added \"{}\" to the setlist at offset {}s ({} track(s) total).", track,
                               fixed3(offset), setlist.titles().size()));
}

ToolOutcome list_cues(const Call& c)
{
    std::string track;
    QM_MCP_CHECK(check_track(c.arguments, track));
    // A shared lock lets several readers list at once. It stays held while the text is built,
    // because `cues` points into the list.
    std::shared_lock lock(c.handles.cues->mutex);
    const auto* cues = c.handles.cues->manager.cues_for_track(track);
    // A track the list does not know and one without cues get the same answer, and it is not an
    // error.
    if (cues == nullptr || cues->empty()) {
        return success(fmt::format("No cues on \"{}\".", track));
    }
    std::string text = fmt::format("{} cue(s) on \"{}\":\n", cues->size(), track);
    for (const auto& cue : *cues) {
        // The label is quoted and escaped so that a line feed in it cannot break the
        // one-line-per-cue layout; the id printed is the one the edit tools take.
        text += fmt::format("  id={} time={}s beatgrid={} beat={} label={}\n", cue.id, fixed3(cue.time),
                            fixed3(cue.beatgrid), cue.beat_sync ? "true" : "false", debug_quoted(cue.label));
    }
    return success(std::move(text));
}

ToolOutcome list_setlist_tracks(const Call& c)
{
    std::lock_guard lock(c.handles.setlist->mutex);
    const auto& setlist = c.handles.setlist->manager;
    const auto& titles = setlist.titles();
    if (titles.empty()) {
        return success("The setlist is empty.");
    }
    std::string text = fmt::format("{} track(s) in the setlist:\n", titles.size());
    for (std::size_t i = 0; i < titles.size(); ++i) {
        // Titles and offsets are two parallel lists; a title beyond the end of the offsets is
        // shown with 0.
        const double offset = i < setlist.offsets().size() ? setlist.offsets()[i] : 0.0;
        text += fmt::format("  {}: {} offset={}s\n", i, debug_quoted(titles[i]), fixed3(offset));
    }
    return success(std::move(text));
}

ToolOutcome remove_cue(const Call& c)
{
    std::string track;
    std::uint64_t cue_id = 0;
    QM_MCP_CHECK(check_track(c.arguments, track));
    QM_MCP_CHECK(check_cue_id(c.arguments, cue_id));
    // One write lock covers lookup and removal, so the cue found is the cue deleted.
    std::unique_lock lock(c.handles.cues->mutex);
    auto& list = c.handles.cues->manager;
    if (find_cue(list, track, cue_id) == nullptr) {
        return no_cue(cue_id, track);
    }
    // Narrowing is harmless after the match above; the count in the reply is taken after the
    // removal.
    list.remove_cue(track, static_cast<std::uint32_t>(cue_id));
    return success(fmt::format("Deleted cue {} from \"{}\" ({} cue(s) remaining).", cue_id, track,
                               track_count(list, track)));
}

// The three single-field edits: check, look up and set under the write lock.
template <typename Check, typename Apply, typename Text>
ToolOutcome edit_cue(const Call& c, Check check, Apply apply, Text text)
{
    // `check` validates the new value and leaves it in a variable of the calling tool, `apply`
    // writes it to the list, and `text` words the reply. Lookup and change share one lock, so the
    // cue cannot vanish between them.
    std::string track;
    std::uint64_t cue_id = 0;
    QM_MCP_CHECK(check_track(c.arguments, track));
    QM_MCP_CHECK(check_cue_id(c.arguments, cue_id));
    // Must come before `apply`, which reads the value that this check stores.
    QM_MCP_CHECK(check(c.arguments));
    {
        std::unique_lock lock(c.handles.cues->mutex);
        auto& list = c.handles.cues->manager;
        if (find_cue(list, track, cue_id) == nullptr) {
            return no_cue(cue_id, track);
        }
        apply(list, track, static_cast<std::uint32_t>(cue_id));
    }
    return success(text(cue_id, track));
}

ToolOutcome update_cue_time(const Call& c)
{
    double time = 0.0;
    // The lambdas capture `time` by reference: the first fills it, the other two read it. That
    // works because `edit_cue` runs them before it returns.
    return edit_cue(
        c, [&](const json& a) { return check_time(a, time); },
        [&](project::CueList& list, const std::string& track, std::uint32_t id) {
            list.set_cue_time(track, id, time);
        },
        [&](std::uint64_t id, const std::string& track) {
            return fmt::format("Cue {} on \"{}\" moved to {}s.", id, track, fixed3(time));
        });
}

ToolOutcome update_cue_beat(const Call& c)
{
    double beatgrid = 0.0;
    // Passing true makes the beatgrid mandatory, so a forgotten argument gives a fault and does
    // not move the cue to beat 0.
    return edit_cue(
        c, [&](const json& a) { return check_beatgrid(a, beatgrid, true); },
        [&](project::CueList& list, const std::string& track, std::uint32_t id) {
            list.set_cue_beatgrid(track, id, beatgrid);
        },
        [&](std::uint64_t id, const std::string& track) {
            return fmt::format("Cue {} on \"{}\" beatgrid set to {}.", id, track, fixed3(beatgrid));
        });
}

ToolOutcome update_cue_beat_sync(const Call& c)
{
    bool beat_sync = false;
    return edit_cue(
        c, [&](const json& a) { return check_beat_sync(a, beat_sync); },
        [&](project::CueList& list, const std::string& track, std::uint32_t id) {
            list.set_cue_beat_sync(track, id, beat_sync);
        },
        [&](std::uint64_t id, const std::string& track) {
            // The wording depends on the new value: true gives "now follows the beatgrid", false
            // "now follows timecode".
            return fmt::format("Cue {} on \"{}\" now follows {}.", id, track,
                               beat_sync ? "the beatgrid" : "timecode");
        });
}

ToolOutcome remove_setlist_track(const Call& c)
{
    std::string track;
    QM_MCP_CHECK(check_track(c.arguments, track));
    // Search, removal and the remaining count run under one lock, so the reply matches the setlist
    // as this call left it.
    std::lock_guard lock(c.handles.setlist->mutex);
    auto& setlist = c.handles.setlist->manager;
    bool present = false;
    for (const auto& title : setlist.titles()) {
        present = present || title == track;
    }
    if (!present) {
        // A title that is not there is an error, unlike a repeated add, so no refresh is posted
        // for it.
        return failure(
            fmt::format("\"{}\" is not in the setlist. Use list_setlist_tracks to see exact titles.", track));
    }
    setlist.remove_track(track);
    return success(fmt::format("Removed \"{}\" from the setlist ({} track(s) remaining).", track,
                               setlist.titles().size()));
}

// Looks the cue up under the read lock and lets the lock go: the script tools wait afterwards.
bool cue_exists(const ToolHandles& handles, const std::string& track, std::uint64_t cue_id)
{
    // Answers only whether the cue is there, as a pointer to it would be of no use once the lock
    // is gone.
    std::shared_lock lock(handles.cues->mutex);
    return find_cue(handles.cues->manager, track, cue_id) != nullptr;
}

ToolOutcome set_cue_script(const Call& c)
{
    std::string track;
    std::uint64_t cue_id = 0;
    std::string script;
    QM_MCP_CHECK(check_track(c.arguments, track));
    QM_MCP_CHECK(check_cue_id(c.arguments, cue_id));
    QM_MCP_CHECK(check_script(c.arguments, script));
    if (!cue_exists(c.handles, track, cue_id)) {
        return no_cue(cue_id, track);
    }
    const auto id = static_cast<std::uint32_t>(cue_id);
    // Without a script queue the check fails by itself with a fixed text, and that failure also
    // keeps the dereference in `post_cue_script` from being reached.
    const ValidationResult checked = c.handles.scripts
                                         ? scripting::request_script_validation(*c.handles.scripts, script)
                                         : ValidationResult{false, "Failed to receive validation result"};
    if (!checked.valid) {
        return failure(fmt::format("Lua script did not compile: {}", checked.text));
    }
    // Counted before the move below, which takes the string's contents away.
    const std::size_t chars = count_chars(script);
    scripting::post_cue_script(*c.handles.scripts, id, std::move(script));
    return success(fmt::format("Saved a {} char Lua script for cue {} on \"{}\". It runs when the cue fires.",
                               chars, cue_id, track));
}

ToolOutcome get_cue_script(const Call& c)
{
    std::string track;
    std::uint64_t cue_id = 0;
    QM_MCP_CHECK(check_track(c.arguments, track));
    QM_MCP_CHECK(check_cue_id(c.arguments, cue_id));
    if (!cue_exists(c.handles, track, cue_id)) {
        return no_cue(cue_id, track);
    }
    const auto id = static_cast<std::uint32_t>(cue_id);
    std::string suffix;
    // The last error is fetched apart from the script, so it is reported even when no script text
    // comes back.
    if (c.handles.script_state) {
        if (auto error = c.handles.script_state->last_message(id)) {
            suffix = "\n\nLast error: " + *error;
        }
    }
    std::optional<std::string> script;
    if (c.handles.scripts) {
        script = scripting::request_cue_script(*c.handles.scripts, id);
    }
    // No queue, no answer and an empty script all lead to the "has no script" reply.
    if (script && !script->empty()) {
        return success(fmt::format("Script for cue {} on \"{}\":\n{}{}", cue_id, track, *script, suffix));
    }
    return success(fmt::format("Cue {} on \"{}\" has no script.{}", cue_id, track, suffix));
}

#undef QM_MCP_CHECK

struct ToolEntry
{
    std::string_view name;
    // Every tool shares this signature, so that the table can hold plain function pointers.
    ToolOutcome (*run)(const Call&);
    // Refuses the call unless the mode is Advanced; it must agree with the catalogue function that
    // lists the tool.
    bool advanced;
    Refresh refresh;
};

// Ties each catalogue name to its function, its mode and the windows it touches. A new tool needs
// a row here and an entry in one of the two catalogue functions. The size is part of the type and
// has to grow with the rows.
constexpr std::array<ToolEntry, 11> kTools{{
    {"add_cue", add_cue, false, Refresh::cues},
    {"add_setlist_track", add_setlist_track, false, Refresh::setlist},
    {"list_cues", list_cues, false, Refresh::none},
    {"list_setlist_tracks", list_setlist_tracks, false, Refresh::none},
    {"remove_cue", remove_cue, true, Refresh::cues},
    {"update_cue_time", update_cue_time, true, Refresh::cues},
    {"update_cue_beat", update_cue_beat, true, Refresh::cues},
    {"update_cue_beat_sync", update_cue_beat_sync, true, Refresh::cues},
    {"remove_setlist_track", remove_setlist_track, true, Refresh::setlist},
    {"set_cue_script", set_cue_script, true, Refresh::cues},
    {"get_cue_script", get_cue_script, true, Refresh::none},
}};

// Runs after the tool has returned and released its locks, so whoever handles the refresh is not
// held up by this call.
void post_refresh(const ToolHandles& handles, Refresh refresh)
{
    if (!handles.controller || refresh == Refresh::none) {
        return;
    }
    // A closed or full queue gives the command back; the windows then show the edit at their next refresh.
    if (refresh == Refresh::setlist) {
        (void)handles.controller->post(app_command::RefreshSetlistWindow{});
        return;
    }
    // The decks are numbered from 1 to 6. All of them are told, because the change is not traced
    // to the decks that have the track loaded.
    for (std::uint8_t deck = 1; deck <= 6; ++deck) {
        (void)handles.controller->post(app_command::RefreshDeckCues{deck});
    }
    (void)handles.controller->post(app_command::RefreshCueListWindow{});
}

} // namespace

json tools_list(std::uint8_t mode)
{
    json tools = json::array();
    add_simple_tools(tools);
    // Any other mode gets the four simple tools, so a client that lists them again after a mode
    // change sees the new set.
    if (mode == kModeAdvanced) {
        add_advanced_tools(tools);
    }
    return tools;
}

// Looks the tool up by exact name, tests the mode, runs it and posts the refresh. The mode is
// tested before the arguments, so an advanced tool in Simple mode reports the mode even if its
// arguments are wrong too.
ToolOutcome call_tool(std::string_view name, const json& arguments, const ToolHandles& handles,
                      std::uint8_t mode)
{
    for (const ToolEntry& entry : kTools) {
        if (entry.name != name) {
            continue;
        }
        if (entry.advanced && mode != kModeAdvanced) {
            return failure(fmt::format("`{}` requires Advanced mode. The MCP server is in Simple mode "
                                       "(add-only); the user can change this in Settings -> Look/Feel.",
                                       name));
        }
        ToolOutcome outcome = entry.run(Call{arguments, handles});
        // A failed call has changed nothing the windows show. A repeated setlist add is a success
        // and does post a refresh.
        if (!outcome.is_error) {
            post_refresh(handles, entry.refresh);
        }
        return outcome;
    }
    // Reached for a name that no row holds, whatever the mode.
    return failure(fmt::format("Unknown tool: {}", name));
}

// Quotes and escapes text for the listings: a"b becomes "a\"b", and a line feed becomes the two
// characters \n. The result fits on one line.
std::string debug_quoted(std::string_view text)
{
    std::string out = "\"";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c = 0;
        // Moves `i` past one whole character, or past an ill-formed sequence, for which `c` is
        // negative.
        U8_NEXT(bytes, i, length, c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case 0:
            out += "\\0";
            break;
        default:
            // Must precede the print test, since a negative value is no code point; the bad bytes
            // are replaced by the escape for U+FFFD.
            if (c < 0) {
                out += "\\u{fffd}";
            } else if (u_isprint(c)) {
                // Copies the original bytes from `start` to `i`, so accented letters and other
                // scripts stay readable.
                out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
            } else {
                out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
            }
        }
    }
    out += '"';
    return out;
}

// Returns a view into `text`, so the caller's string must outlive it. White space follows the
// Unicode property, so a no-break space is trimmed as well.
std::string_view trim_white_space(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        // Stops at the first character that is not white space. Ill-formed bytes stop it too and
        // so stay in the result.
        if (c < 0 || !u_isUWhiteSpace(c)) {
            break;
        }
        begin = next;
    }
    std::int32_t end = length;
    // Walks back no further than `begin`, so text made of white space alone is used up by the
    // first loop and gives an empty view.
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 c = 0;
        U8_PREV(bytes, begin, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) {
            break;
        }
        // Drops one whole character: the no-break space is two bytes long, so `end` moves back by
        // 2.
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

} // namespace qm::mcp
