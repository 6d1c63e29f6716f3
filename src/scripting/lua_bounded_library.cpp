// string.rep, string.format, the table functions that loop over a range, table.sort and load, bounded by
// the memory cap or counted against the budget. Written from the reference manual; argument checks and error
// texts as lua5.4 gives them (the tests compare).
//
// Every function here may raise a Lua error (longjmp): only plain data lives on the C stack.
#include "scripting/lua_bounded_library.hpp"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>

#include <lua5.4/lauxlib.h>
#include <lua5.4/lua.h>

#include "scripting/lua_patterns.hpp"

namespace qm::scripting {

namespace {

// The compiler gets the text in pieces of this size, the budget checked before each.
constexpr std::size_t kLoadPiece = 1024;
// string.rep calls a result past this "resulting string too large" (as lua5.4 does for sizes it cannot
// hold), a smaller one past the memory cap "not enough memory".
constexpr std::size_t kLargestRepResult = std::size_t{1} << 31;
// table.sort without a comparator calls the library's own sort directly on a plain table this short
// whose elements are numbers and short strings: its comparisons cannot add up to much.
constexpr lua_Integer kDirectSortLength = 1024;
constexpr std::size_t kDirectSortStringLength = 64;
constexpr const char* kInvalidOrder = "invalid order function for sorting";

// string.rep (s, n [, sep]): n copies of s separated by sep. The result's size is checked before any
// copying, and an empty result returns at once whatever n is.
int bounded_rep(lua_State* L)
{
    std::size_t piece_length = 0;
    std::size_t separator_length = 0;
    const char* piece = luaL_checklstring(L, 1, &piece_length);
    const lua_Integer count = luaL_checkinteger(L, 2);
    const char* separator = luaL_optlstring(L, 3, "", &separator_length);
    if (count <= 0 || piece_length + separator_length == 0) {
        lua_pushliteral(L, "");
        return 1;
    }
    // The piece, then count - 1 times the separator and the piece.
    const std::size_t unit = piece_length + separator_length;
    const auto more = static_cast<std::size_t>(count - 1);
    if (piece_length > kLargestRepResult || more > (kLargestRepResult - piece_length) / unit) {
        return luaL_error(L, "resulting string too large");
    }
    const std::size_t total = piece_length + more * unit;
    if (total > LuaState::of(L).memory_limit()) {
        // The allocator's own words, without a position, as when the buffer's allocation fails.
        lua_pushliteral(L, "not enough memory");
        return lua_error(L);
    }
    luaL_Buffer b;
    char* out = luaL_buffinitsize(L, &b, total);
    std::memcpy(out, piece, piece_length);
    if (more > 0) {
        // One unit, then the units written so far copied after themselves: a few dozen copies at most.
        char* units = out + piece_length;
        std::memcpy(units, separator, separator_length);
        std::memcpy(units + separator_length, piece, piece_length);
        const std::size_t wanted = more * unit;
        for (std::size_t done = unit; done < wanted;) {
            const std::size_t copied = std::min(done, wanted - done);
            std::memcpy(units + done, units, copied);
            done += copied;
        }
    }
    luaL_pushresultsize(&b, total);
    return 1;
}

// string.format: calls the library's own (upvalue 1) on the whole format when the call is small; a large
// one goes to it piece by piece, one conversion with the text after it each, the budget checked between
// pieces and long strings under %q quoted here. A format of a million conversions, or %q of megabytes of
// control characters, takes the library's format longer than a budget in one call.
constexpr std::size_t kDirectFormatLength = 4096;
constexpr int kDirectFormatItems = 64;
constexpr std::size_t kDirectQuotedLength = std::size_t{64} * 1024;
constexpr std::size_t kFormatPieceLength = std::size_t{64} * 1024;
constexpr std::size_t kOwnQuoteLength = 4096;
// A piece is a protected call of the library's format: some dozens of steps' time.
constexpr long kFormatPieceSteps = 32;

bool starts_with(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Raises the error the library's format raised (on top of the stack) as this function's own: an argument
// error names this function and the argument `offset` further on, and the library's other messages get
// the position of the script's line, as they have in lua5.4.
int raise_format_error(lua_State* L, int offset)
{
    if (lua_type(L, -1) == LUA_TSTRING) {
        const char* message = lua_tostring(L, -1);
        int arg = 0;
        const char* detail = std::strstr(message, "' (");
        if (std::sscanf(message, "bad argument #%d to '", &arg) == 1 && detail != nullptr) {
            detail += 3;
            const std::size_t length = std::strlen(detail);
            lua_pushlstring(L, detail, length > 0 ? length - 1 : 0); // without the closing parenthesis
            return luaL_argerror(L, arg + offset, lua_tostring(L, -1));
        }
        for (const char* own :
             {"invalid conversion", "invalid format", "specifier '%q'", "'__tostring' must"}) {
            if (starts_with(message, own)) {
                return luaL_error(L, "%s", message);
            }
        }
    }
    return lua_error(L);
}

// Calls the library's format on the `count` values on top of the stack, leaving its string there.
void call_library_format(lua_State* L, int count, int offset)
{
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, -(count + 1));
    if (lua_pcall(L, count, 1, 0) != LUA_OK) {
        raise_format_error(L, offset);
    }
}

// Where the conversion that starts at `p` (a '%' not followed by another) ends: flags, width, precision
// and the conversion character.
const char* conversion_end(const char* p, const char* end)
{
    ++p;
    while (p < end && *p != '\0' && std::strchr("-+ #0", *p) != nullptr) {
        ++p;
    }
    while (p < end && std::isdigit(static_cast<unsigned char>(*p)) != 0) {
        ++p;
    }
    if (p < end && *p == '.') {
        ++p;
        while (p < end && std::isdigit(static_cast<unsigned char>(*p)) != 0) {
            ++p;
        }
    }
    return p < end ? p + 1 : p;
}

bool is_conversion(const char* p, const char* end)
{
    return *p == '%' && (p + 1 >= end || p[1] != '%');
}

// %q of a string as the library writes it: quotes, a backslash before '"', '\\' and a newline, control
// characters in decimal (three digits before a digit).
void add_quoted(luaL_Buffer* b, BudgetSteps& steps, const char* s, std::size_t length)
{
    luaL_addchar(b, '"');
    for (std::size_t i = 0; i < length; ++i) {
        if ((i & 0xFFF) == 0) {
            steps.spend(256);
        }
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\' || c == '\n') {
            luaL_addchar(b, '\\');
            luaL_addchar(b, static_cast<char>(c));
        } else if (std::iscntrl(c) != 0) {
            const bool digit_next = i + 1 < length && std::isdigit(static_cast<unsigned char>(s[i + 1])) != 0;
            luaL_addchar(b, '\\');
            if (digit_next || c >= 100) {
                luaL_addchar(b, static_cast<char>('0' + c / 100));
            }
            if (digit_next || c >= 10) {
                luaL_addchar(b, static_cast<char>('0' + c / 10 % 10));
            }
            luaL_addchar(b, static_cast<char>('0' + c % 10));
        } else {
            luaL_addchar(b, static_cast<char>(c));
        }
    }
    luaL_addchar(b, '"');
}

// Whether the call is small enough for the library's format in one go.
bool small_format(lua_State* L, const char* format, std::size_t length)
{
    if (length > kDirectFormatLength) {
        return false;
    }
    const char* const end = format + length;
    int items = 0;
    std::size_t quoted = 0;
    for (const char* p = format; p < end;) {
        const auto* percent =
            static_cast<const char*>(std::memchr(p, '%', static_cast<std::size_t>(end - p)));
        if (percent == nullptr) {
            break;
        }
        if (!is_conversion(percent, end)) {
            p = percent + 2;
            continue;
        }
        const char* after = conversion_end(percent, end);
        const int arg = 2 + items;
        if (++items > kDirectFormatItems) {
            return false;
        }
        if (after - percent == 2 && percent[1] == 'q' && lua_type(L, arg) == LUA_TSTRING) {
            quoted += lua_rawlen(L, arg);
        }
        p = after;
    }
    return quoted <= kDirectQuotedLength;
}

int bounded_format(lua_State* L)
{
    std::size_t length = 0;
    const char* format = luaL_checklstring(L, 1, &length);
    const int top = lua_gettop(L);
    if (small_format(L, format, length)) {
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_insert(L, 1);
        if (lua_pcall(L, top, 1, 0) != LUA_OK) {
            return raise_format_error(L, 0);
        }
        return 1;
    }
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    BudgetSteps steps{L};
    const char* const end = format + length;
    int arg = 1;
    for (const char* p = format; p < end;) {
        // A piece: at most one conversion, then text and "%%" up to the next conversion.
        const char* const start = p;
        int piece_arg = 0;
        if (is_conversion(p, end)) {
            piece_arg = ++arg;
            p = conversion_end(p, end);
            if (p - start == 2 && start[1] == 'q' && lua_type(L, piece_arg) == LUA_TSTRING &&
                lua_rawlen(L, piece_arg) > kOwnQuoteLength) {
                std::size_t quoted_length = 0;
                const char* quoted = lua_tolstring(L, piece_arg, &quoted_length);
                add_quoted(&b, steps, quoted, quoted_length);
                continue;
            }
        }
        while (p < end && !is_conversion(p, end) &&
               static_cast<std::size_t>(p - start) < kFormatPieceLength) {
            p += *p == '%' ? 2 : 1;
        }
        steps.spend(kFormatPieceSteps + ((p - start) >> 6));
        lua_pushlstring(L, start, static_cast<std::size_t>(p - start));
        const bool has_value = piece_arg != 0 && piece_arg <= top;
        if (has_value) {
            lua_pushvalue(L, piece_arg);
        }
        // The piece's value is the library's argument 2.
        call_library_format(L, has_value ? 2 : 1, piece_arg - 2);
        luaL_addvalue(&b);
    }
    luaL_pushresult(&b);
    return 1;
}

// What a table function needs of a value that is not a table: metamethods for reading, writing and
// length, as the table library accepts.
enum TableNeeds : unsigned
{
    kRead = 1,
    kWrite = 2,
    kLength = 4,
};

void check_table_like(lua_State* L, int arg, unsigned needs)
{
    if (lua_type(L, arg) == LUA_TTABLE) {
        return;
    }
    bool usable = lua_getmetatable(L, arg) != 0;
    if (usable) {
        for (const auto& [need, field] :
             {std::pair{kRead, "__index"}, std::pair{kWrite, "__newindex"}, std::pair{kLength, "__len"}}) {
            if ((needs & need) != 0) {
                lua_pushstring(L, field);
                usable = usable && lua_rawget(L, -2) != LUA_TNIL;
                lua_pop(L, 1);
            }
        }
        lua_pop(L, 1);
    }
    if (!usable) {
        luaL_checktype(L, arg, LUA_TTABLE);
    }
}

// table.concat (list [, sep [, i [, j]]]), the loop counted: the elements may come from a C function's
// __index for as many indices as j says.
int bounded_concat(lua_State* L)
{
    check_table_like(L, 1, kRead | kLength);
    lua_Integer last = luaL_len(L, 1);
    std::size_t separator_length = 0;
    const char* separator = luaL_optlstring(L, 2, "", &separator_length);
    lua_Integer i = luaL_optinteger(L, 3, 1);
    last = luaL_opt(L, luaL_checkinteger, 4, last);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    BudgetSteps steps{L};
    for (; i <= last; ++i) {
        steps.spend(1);
        lua_geti(L, 1, i);
        if (lua_isstring(L, -1) == 0) {
            return luaL_error(L, "invalid value (%s) at index %I in table for 'concat'", luaL_typename(L, -1),
                              static_cast<LUAI_UACINT>(i));
        }
        luaL_addvalue(&b);
        if (i == last) {
            break; // before ++i can pass the largest integer
        }
        luaL_addlstring(&b, separator, separator_length);
    }
    luaL_pushresult(&b);
    return 1;
}

// table.insert (list, [pos,] value), the shift counted: the length may come from __len.
int bounded_insert(lua_State* L)
{
    check_table_like(L, 1, kRead | kWrite | kLength);
    const auto first_empty = static_cast<lua_Integer>(static_cast<lua_Unsigned>(luaL_len(L, 1)) + 1U);
    lua_Integer position = first_empty;
    switch (lua_gettop(L)) {
    case 2:
        break;
    case 3: {
        position = luaL_checkinteger(L, 2);
        luaL_argcheck(L, static_cast<lua_Unsigned>(position) - 1U < static_cast<lua_Unsigned>(first_empty), 2,
                      "position out of bounds");
        BudgetSteps steps{L};
        for (lua_Integer i = first_empty; i > position; --i) {
            steps.spend(1);
            lua_geti(L, 1, i - 1);
            lua_seti(L, 1, i);
        }
        break;
    }
    default:
        return luaL_error(L, "wrong number of arguments to 'insert'");
    }
    lua_seti(L, 1, position);
    return 0;
}

// table.remove (list [, pos]), the shift counted.
int bounded_remove(lua_State* L)
{
    check_table_like(L, 1, kRead | kWrite | kLength);
    const lua_Integer size = luaL_len(L, 1);
    lua_Integer position = luaL_optinteger(L, 2, size);
    if (position != size) {
        // lua5.4 names the first argument here.
        luaL_argcheck(L, static_cast<lua_Unsigned>(position) - 1U <= static_cast<lua_Unsigned>(size), 1,
                      "position out of bounds");
    }
    lua_geti(L, 1, position);
    BudgetSteps steps{L};
    for (; position < size; ++position) {
        steps.spend(1);
        lua_geti(L, 1, position + 1);
        lua_seti(L, 1, position);
    }
    lua_pushnil(L);
    lua_seti(L, 1, position);
    return 1;
}

// table.move (a1, f, e, t [, a2]), the loop counted: the range is the caller's to choose.
int bounded_move(lua_State* L)
{
    const lua_Integer first = luaL_checkinteger(L, 2);
    const lua_Integer last = luaL_checkinteger(L, 3);
    const lua_Integer target = luaL_checkinteger(L, 4);
    const int destination = lua_isnoneornil(L, 5) ? 1 : 5;
    check_table_like(L, 1, kRead);
    check_table_like(L, destination, kWrite);
    if (last >= first) {
        luaL_argcheck(L, first > 0 || last < LUA_MAXINTEGER + first, 3, "too many elements to move");
        const lua_Integer span = last - first;
        luaL_argcheck(L, target <= LUA_MAXINTEGER - span, 4, "destination wrap around");
        BudgetSteps steps{L};
        // Forward unless the destination overlaps the source's end in the same table.
        if (target > last || target <= first ||
            (destination != 1 && lua_compare(L, 1, destination, LUA_OPEQ) == 0)) {
            for (lua_Integer i = 0; i <= span; ++i) {
                steps.spend(1);
                lua_geti(L, 1, first + i);
                lua_seti(L, destination, target + i);
            }
        } else {
            for (lua_Integer i = span; i >= 0; --i) {
                steps.spend(1);
                lua_geti(L, 1, first + i);
                lua_seti(L, destination, target + i);
            }
        }
    }
    lua_pushvalue(L, destination);
    return 1;
}

// table.unpack (list [, i [, j]]), the loop counted: up to a million values, each maybe from a C
// function's __index.
int bounded_unpack(lua_State* L)
{
    lua_Integer i = luaL_optinteger(L, 2, 1);
    const lua_Integer last = lua_isnoneornil(L, 3) ? luaL_len(L, 1) : luaL_checkinteger(L, 3);
    if (i > last) {
        return 0;
    }
    const lua_Unsigned span = static_cast<lua_Unsigned>(last) - static_cast<lua_Unsigned>(i);
    if (span >= static_cast<lua_Unsigned>(INT_MAX) || lua_checkstack(L, static_cast<int>(span + 1)) == 0) {
        return luaL_error(L, "too many results to unpack");
    }
    BudgetSteps steps{L};
    for (; i < last; ++i) {
        steps.spend(1);
        lua_geti(L, 1, i);
    }
    lua_geti(L, 1, last);
    return static_cast<int>(span + 1);
}

// The order function the library's sort gets when the comparisons are ours to count: upvalue 1 is the
// script's comparator (a C function) or nil for "<", upvalue 2 the sort's BudgetSteps.
int counted_order(lua_State* L)
{
    auto* steps = static_cast<BudgetSteps*>(lua_touserdata(L, lua_upvalueindex(2)));
    if (lua_isnil(L, lua_upvalueindex(1))) {
        long cost = 1;
        if (lua_type(L, 1) == LUA_TSTRING && lua_type(L, 2) == LUA_TSTRING) {
            cost += static_cast<long>(std::min(lua_rawlen(L, 1), lua_rawlen(L, 2)) >> 5);
        }
        steps->spend(cost);
        lua_pushboolean(L, lua_compare(L, 1, 2, LUA_OPLT));
        return 1;
    }
    steps->spend(1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

// Whether `<` on the table's elements is cheap enough to leave uncounted: a short plain table of numbers
// and short strings.
bool cheap_to_sort(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TTABLE) {
        return false;
    }
    if (lua_getmetatable(L, 1) != 0) {
        lua_pop(L, 1);
        return false;
    }
    const auto length = static_cast<lua_Integer>(lua_rawlen(L, 1));
    if (length > kDirectSortLength) {
        return false;
    }
    for (lua_Integer i = 1; i <= length; ++i) {
        const int type = lua_rawgeti(L, 1, i);
        const bool cheap =
            type == LUA_TNUMBER || (type == LUA_TSTRING && lua_rawlen(L, -1) <= kDirectSortStringLength);
        lua_pop(L, 1);
        if (!cheap) {
            return false;
        }
    }
    return true;
}

// table.sort (list [, comp]): the library's own sort (upvalue 1), with its comparisons counted unless a
// Lua comparator runs under the instruction hook anyway or the table is short and plain. A sort of a
// million numbers, of many references to one long string, or of a range __len makes up compares in
// C for longer than any budget.
int bounded_sort(lua_State* L)
{
    check_table_like(L, 1, kRead | kWrite | kLength);
    if (luaL_getmetafield(L, 1, "__len") != LUA_TNIL) {
        // The library's own check, here so that its error names this function.
        lua_pop(L, 1);
        const lua_Integer length = luaL_len(L, 1);
        luaL_argcheck(L, length <= 1 || length < INT_MAX, 1, "array too big");
    }
    const bool has_order = !lua_isnoneornil(L, 2);
    if (has_order) {
        luaL_checktype(L, 2, LUA_TFUNCTION);
    }
    lua_settop(L, 2);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    BudgetSteps steps{L};
    if (has_order ? lua_iscfunction(L, 2) == 0 : cheap_to_sort(L)) {
        lua_pushvalue(L, 2);
    } else {
        lua_pushvalue(L, 2);
        lua_pushlightuserdata(L, &steps);
        lua_pushcclosure(L, counted_order, 2);
    }
    // The library's sort raises "invalid order function" with the position of the function that called
    // it, which is this one: raised again here, it names the script's line as lua5.4 does.
    if (lua_pcall(L, 2, 0, 0) != LUA_OK) {
        if (lua_type(L, -1) == LUA_TSTRING && std::strcmp(lua_tostring(L, -1), kInvalidOrder) == 0) {
            return luaL_error(L, "%s", kInvalidOrder);
        }
        return lua_error(L);
    }
    return 0;
}

// The text of a string chunk, handed out in pieces.
struct TextPieces
{
    const char* text;
    std::size_t size;
    std::size_t offset;
};

const char* next_piece(lua_State* L, TextPieces& pieces, std::size_t* size)
{
    LuaState::check_budget(L);
    *size = std::min(kLoadPiece, pieces.size - pieces.offset);
    const char* piece = pieces.text + pieces.offset;
    pieces.offset += *size;
    return piece;
}

const char* read_text_piece(lua_State* L, void* data, std::size_t* size)
{
    auto& pieces = *static_cast<TextPieces*>(data);
    if (pieces.offset >= pieces.size) {
        *size = 0;
        return nullptr;
    }
    return next_piece(L, pieces, size);
}

// A function chunk: the function at stack index 1 gives the text, each of its strings kept in stack slot
// `slot` while it is read and handed out in pieces like a string chunk's.
struct FunctionPieces
{
    TextPieces current;
    int slot;
    bool ended;
};

const char* read_function_piece(lua_State* L, void* data, std::size_t* size)
{
    auto& reader = *static_cast<FunctionPieces*>(data);
    if (reader.current.offset >= reader.current.size) {
        if (reader.ended) {
            *size = 0;
            return nullptr;
        }
        luaL_checkstack(L, 2, "too many nested functions");
        lua_pushvalue(L, 1);
        lua_call(L, 0, 1);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            reader.ended = true;
            *size = 0;
            return nullptr;
        }
        if (lua_isstring(L, -1) == 0) {
            luaL_error(L, "reader function must return a string");
        }
        lua_replace(L, reader.slot);
        reader.current.text = lua_tolstring(L, reader.slot, &reader.current.size);
        reader.current.offset = 0;
        if (reader.current.size == 0) {
            reader.ended = true;
            *size = 0;
            return nullptr;
        }
    }
    return next_piece(L, reader.current, size);
}

// load (chunk [, chunkname [, mode [, env]]]) for text only, compiled in pieces under the budget.
int bounded_load(lua_State* L)
{
    std::size_t length = 0;
    const char* text = lua_tolstring(L, 1, &length);
    luaL_optstring(L, 3, "bt"); // checked as the library checks it; binary chunks are refused anyway
    const bool has_environment = !lua_isnone(L, 4);
    int status = LUA_OK;
    if (text != nullptr) {
        const char* chunk_name = luaL_optstring(L, 2, text);
        TextPieces pieces{text, length, 0};
        status = lua_load(L, read_text_piece, &pieces, chunk_name, "t");
    } else {
        const char* chunk_name = luaL_optstring(L, 2, "=(load)");
        luaL_checktype(L, 1, LUA_TFUNCTION);
        constexpr int kSlot = 5;
        lua_settop(L, kSlot);
        FunctionPieces reader{TextPieces{nullptr, 0, 0}, kSlot, false};
        status = lua_load(L, read_function_piece, &reader, chunk_name, "t");
    }
    if (status != LUA_OK) {
        // A compile the budget stopped raises the budget's error, as everything else that runs out of
        // time does, rather than coming back as load's failure.
        LuaState::check_budget(L);
        luaL_pushfail(L);
        lua_insert(L, -2);
        return 2;
    }
    if (has_environment) {
        lua_pushvalue(L, 4);
        if (lua_setupvalue(L, -2, 1) == nullptr) {
            lua_pop(L, 1);
        }
    }
    return 1;
}

} // namespace

int load_text_in_pieces(lua_State* L, std::string_view text, const char* chunk_name)
{
    TextPieces pieces{text.data(), text.size(), 0};
    return lua_load(L, read_text_piece, &pieces, chunk_name, "t");
}

void install_bounded_library(lua_State* L)
{
    lua_getglobal(L, "string");
    install_pattern_functions(L);
    lua_pushcfunction(L, bounded_rep);
    lua_setfield(L, -2, "rep");
    lua_getfield(L, -1, "format");
    lua_pushcclosure(L, bounded_format, 1);
    lua_setfield(L, -2, "format");
    lua_pop(L, 1);

    lua_getglobal(L, "table");
    static const luaL_Reg kTableFunctions[] = {{"concat", bounded_concat}, {"insert", bounded_insert},
                                               {"remove", bounded_remove}, {"move", bounded_move},
                                               {"unpack", bounded_unpack}, {nullptr, nullptr}};
    luaL_setfuncs(L, kTableFunctions, 0);
    lua_getfield(L, -1, "sort");
    lua_pushcclosure(L, bounded_sort, 1);
    lua_setfield(L, -2, "sort");
    lua_pop(L, 1);

    lua_pushcfunction(L, bounded_load);
    lua_setglobal(L, "load");
}

} // namespace qm::scripting
