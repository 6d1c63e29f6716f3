// Host functions' side of the Lua binding: argument conversions, and raising a host function's error
// only once its C++ objects are gone (Lua raises with longjmp, which skips destructors).
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

struct lua_State;

namespace qm::scripting {

// Raising conversions: a value that does not convert raises Lua's argument error at once. Call them
// before any object with a destructor exists in the host function.
// An integer within 0..max, a float above -1 and below max + 1 (truncated toward zero), or text that
// reads as either.
std::uint32_t check_unsigned(lua_State* L, int arg, std::uint32_t max);
inline std::uint8_t check_u8(lua_State* L, int arg)
{
    return static_cast<std::uint8_t>(check_unsigned(L, arg, 0xFF));
}
inline std::uint16_t check_u16(lua_State* L, int arg)
{
    return static_cast<std::uint16_t>(check_unsigned(L, arg, 0xFFFF));
}
// A string of valid UTF-8, or a number given as its text; valid while the argument stays on the stack.
std::string_view check_text(lua_State* L, int arg);

// Conversions that never raise.
// As `check_unsigned`; none when the value does not convert.
std::optional<std::uint32_t> to_unsigned(lua_State* L, int index, std::uint32_t max);
// The table at `arg` read as a sequence from 1 up to the first nil with raw reads, each element an
// unsigned 8-bit integer; otherwise the argument error of `function`.
Result<std::vector<std::uint8_t>> to_byte_list(lua_State* L, int arg, std::string_view function);
// "nil", "boolean", "integer", "number" (a float), "string", "table", "function", "thread",
// "userdata" or "lightuserdata".
std::string_view value_type_name(lua_State* L, int index);
// An argument error in the words of Lua's own.
std::string argument_error(std::string_view function, int arg, std::string_view problem);

// Pushes the text as a Lua string; when Lua has no memory for it, its own "not enough memory" takes its
// place. Never raises.
void push_text_safely(lua_State* L, std::string_view text) noexcept;

// Runs a host function's work: `body` returns an error text or none, and may throw. On an error its
// text is left on the Lua stack and the result is true: the caller returns lua_error(L) once this
// returned, when nothing of `body` is alive any more.
template <typename Body> bool host_body_failed(lua_State* L, Body&& body) noexcept
{
    try {
        const std::optional<std::string> error = body();
        if (!error) {
            return false;
        }
        push_text_safely(L, *error);
    } catch (const std::exception& e) {
        push_text_safely(L, e.what());
    } catch (...) {
        push_text_safely(L, "unknown error");
    }
    return true;
}

} // namespace qm::scripting
