// Argument conversions of the host functions and the safe push of an error text.
#include "scripting/lua_binding.hpp"

#include <fmt/format.h>
#include <lua5.4/lauxlib.h>
#include <lua5.4/lua.h>

#include "logging/environment.hpp"

namespace qm::scripting {

namespace {

// Runs inside the protected call of `push_text_safely`, since lua_pushlstring allocates and may
// raise. Argument 1 is only a pointer to the caller's string_view, so it must not be kept past
// that call.
int push_text_view(lua_State* L)
{
    const auto* text = static_cast<const std::string_view*>(lua_touserdata(L, 1));
    lua_pushlstring(L, text->data(), text->size());
    return 1;
}

} // namespace

// Integers and floats take separate paths because lua_tointegerx also accepts a float with a whole
// value. With max 255, 255.9 gives 255 and 256.0 gives none; the text "0x10" gives 16.
std::optional<std::uint32_t> to_unsigned(lua_State* L, int index, std::uint32_t max)
{
    const int type = lua_type(L, index);
    if (type != LUA_TNUMBER && type != LUA_TSTRING) {
        return std::nullopt;
    }
    int is_integer = 0;
    const lua_Integer whole = lua_tointegerx(L, index, &is_integer);
    if (lua_isinteger(L, index) || (type == LUA_TSTRING && is_integer)) {
        // Compared at full lua_Integer width before narrowing: 4294967296 is refused instead of
        // wrapping to 0.
        if (!is_integer || whole < 0 || whole > static_cast<lua_Integer>(max)) {
            return std::nullopt;
        }
        return static_cast<std::uint32_t>(whole);
    }
    int is_number = 0;
    const lua_Number value = lua_tonumberx(L, index, &is_number);
    // Written as a negated range so that NaN, which fails every comparison, is refused too. The
    // check has to precede the cast, which is undefined for a float out of range.
    if (!is_number || !(value > -1.0 && value < static_cast<lua_Number>(max) + 1.0)) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value); // toward zero, so (-1, 0) gives 0
}

std::uint32_t check_unsigned(lua_State* L, int arg, std::uint32_t max)
{
    const std::optional<std::uint32_t> value = to_unsigned(L, arg, max);
    if (!value) {
        const int type = lua_type(L, arg);
        const char* what = type == LUA_TNUMBER || type == LUA_TSTRING ? "out of range or not a number"
                                                                      : luaL_typename(L, arg);
        // The message is built on the Lua stack, so the jump out of here leaves no C++ string
        // behind. luaL_argerror does not return, hence the unchecked dereference below.
        luaL_argerror(L, arg,
                      lua_pushfstring(L, "integer 0-%d expected, got %s", static_cast<int>(max), what));
    }
    return *value;
}

std::string_view check_text(lua_State* L, int arg)
{
    const int type = lua_type(L, arg);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) {
        luaL_typeerror(L, arg, "string");
    }
    std::size_t size = 0;
    // Turns a number into a string in its own stack slot; that slot keeps the returned view alive.
    const char* text = lua_tolstring(L, arg, &size);
    if (!is_valid_utf8(std::string_view(text, size))) {
        luaL_argerror(L, arg, "string is not valid UTF-8");
    }
    return {text, size};
}

Result<std::vector<std::uint8_t>> to_byte_list(lua_State* L, int arg, std::string_view function)
{
    if (lua_type(L, arg) != LUA_TTABLE) {
        return make_error(
            argument_error(function, arg, fmt::format("table expected, got {}", value_type_name(L, arg))));
    }
    std::vector<std::uint8_t> bytes;
    for (lua_Integer i = 1;; ++i) {
        const bool end = lua_rawgeti(L, arg, i) == LUA_TNIL;
        const std::optional<std::uint32_t> byte = end ? std::nullopt : to_unsigned(L, -1, 0xFF);
        const std::string_view type = end || byte ? std::string_view() : value_type_name(L, -1);
        // Popped before any exit, so the stack is level on each path. The type name was read
        // first, while the element was still there.
        lua_pop(L, 1);
        if (end) {
            return bytes;
        }
        if (!byte) {
            return make_error(
                argument_error(function, arg, fmt::format("element {} is not a byte 0-255 ({})", i, type)));
        }
        bytes.push_back(static_cast<std::uint8_t>(*byte));
    }
}

std::string_view value_type_name(lua_State* L, int index)
{
    switch (lua_type(L, index)) {
    case LUA_TNONE: // a missing argument is nil
        return "nil";
    case LUA_TNUMBER:
        return lua_isinteger(L, index) ? "integer" : "number";
    case LUA_TLIGHTUSERDATA:
        return "lightuserdata";
    default:
        return luaL_typename(L, index);
    }
}

// Returns the text instead of raising, so a caller can let its vectors and strings go before
// lua_error.
std::string argument_error(std::string_view function, int arg, std::string_view problem)
{
    return fmt::format("bad argument #{} to '{}' ({})", arg, function, problem);
}

// Success and failure both leave one value on top, so the status of the call can be ignored.
void push_text_safely(lua_State* L, std::string_view text) noexcept
{
    // A light C function and a light userdata take no memory; the protected call catches the push's
    // memory error and leaves Lua's own message in its place.
    lua_pushcfunction(L, push_text_view);
    lua_pushlightuserdata(L, &text);
    (void)lua_pcall(L, 1, 1, 0);
}

} // namespace qm::scripting
