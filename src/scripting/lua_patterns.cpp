// The pattern functions on our own matcher. Written from the reference manual's description of patterns
// and of the four functions; where the manual is silent (error texts, empty matches in gsub and gmatch, a
// position capture used as a back-reference) the behaviour follows what lua5.4 does, as the tests compare.
//
// Every function here may raise a Lua error (longjmp): only plain data lives on the C stack.
#include "scripting/lua_patterns.hpp"

#include <cctype>
#include <cstddef>
#include <cstring>

#include <lua5.4/lauxlib.h>
#include <lua5.4/lua.h>

#include "scripting/lua_bounded_library.hpp"

namespace qm::scripting {

namespace {

constexpr char kEscape = '%';
// The characters that make a pattern more than plain text for string.find.
constexpr char kSpecials[] = "^$*+?.([%-";
// As lua5.4: past these, "too many captures" and "pattern too complex".
constexpr int kMaxCaptures = 32;
constexpr int kMaxMatchDepth = 200;
// A capture's length while it is open, and the length that marks a position capture "()".
constexpr std::ptrdiff_t kOpenCapture = -1;
constexpr std::ptrdiff_t kPositionCapture = -2;

struct Capture
{
    const char* start;
    std::ptrdiff_t length;
};

// One matching of one pattern against one subject: plain data only.
struct Matcher
{
    lua_State* L;
    const char* subject;
    const char* subject_end;
    const char* pattern_end;
    int depth_left;
    int level; // captures opened so far
    BudgetSteps steps;
    Capture captures[kMaxCaptures];
};

int byte_of(char c)
{
    return static_cast<unsigned char>(c);
}

void start_matcher(Matcher& m, lua_State* L, const char* subject, std::size_t subject_length,
                   const char* pattern_end)
{
    m.L = L;
    m.subject = subject;
    m.subject_end = subject + subject_length;
    m.pattern_end = pattern_end;
    m.depth_left = kMaxMatchDepth;
    m.level = 0;
    m.steps = BudgetSteps{L};
}

void restart_matcher(Matcher& m)
{
    m.depth_left = kMaxMatchDepth;
    m.level = 0;
}

// Whether the byte `c` is in the class named by the letter after '%': %a %c %d %g %l %p %s %u %w %x (and
// %z), the upper-case letter for the complement; any other character stands for itself.
bool class_matches(int c, int letter)
{
    bool found = false;
    switch (std::tolower(letter)) {
    case 'a':
        found = std::isalpha(c) != 0;
        break;
    case 'c':
        found = std::iscntrl(c) != 0;
        break;
    case 'd':
        found = std::isdigit(c) != 0;
        break;
    case 'g':
        found = std::isgraph(c) != 0;
        break;
    case 'l':
        found = std::islower(c) != 0;
        break;
    case 'p':
        found = std::ispunct(c) != 0;
        break;
    case 's':
        found = std::isspace(c) != 0;
        break;
    case 'u':
        found = std::isupper(c) != 0;
        break;
    case 'w':
        found = std::isalnum(c) != 0;
        break;
    case 'x':
        found = std::isxdigit(c) != 0;
        break;
    case 'z': // not in the 5.4 manual any more, but lua5.4 still reads it as '\0'
        found = c == 0;
        break;
    default:
        return letter == c;
    }
    return std::isupper(letter) != 0 ? !found : found;
}

// Whether `c` is in the set that starts at `open` ('[') and ends at `close` (its ']'): ranges x-y,
// classes %x, escaped characters, '^' first for the complement.
bool set_matches(int c, const char* open, const char* close)
{
    const char* p = open + 1;
    bool complement = false;
    if (*p == '^') {
        complement = true;
        ++p;
    }
    while (p < close) {
        if (*p == kEscape) {
            if (class_matches(c, byte_of(p[1]))) {
                return !complement;
            }
            p += 2;
        } else if (p[1] == '-' && p + 2 < close) {
            if (byte_of(p[0]) <= c && c <= byte_of(p[2])) {
                return !complement;
            }
            p += 3;
        } else {
            if (byte_of(*p) == c) {
                return !complement;
            }
            ++p;
        }
    }
    return complement;
}

// Where the single-character class at `p` ends: '.', a character, %x or a set [...].
const char* class_end(Matcher& m, const char* p)
{
    const char first = *p++;
    if (first == kEscape) {
        if (p >= m.pattern_end) {
            luaL_error(m.L, "malformed pattern (ends with '%%')");
        }
        return p + 1;
    }
    if (first == '[') {
        if (p < m.pattern_end && *p == '^') {
            ++p;
        }
        // The set's first character is a member even when it is ']'; an escaped one never closes it.
        do {
            if (p >= m.pattern_end) {
                luaL_error(m.L, "malformed pattern (missing ']')");
            }
            if (*p++ == kEscape && p < m.pattern_end) {
                ++p;
            }
        } while (p >= m.pattern_end || *p != ']');
        return p + 1;
    }
    return p;
}

// Whether the subject's byte at `s` is in the class from `p` to `class_end`.
bool single_matches(const Matcher& m, const char* s, const char* p, const char* end)
{
    if (s >= m.subject_end) {
        return false;
    }
    const int c = byte_of(*s);
    switch (*p) {
    case '.':
        return true;
    case kEscape:
        return class_matches(c, byte_of(p[1]));
    case '[':
        return set_matches(c, p, end - 1);
    default:
        return byte_of(*p) == c;
    }
}

const char* match(Matcher& m, const char* s, const char* p);

// %bxy from `s`: x, then text in which x and y balance, then y. `p` is after "%b".
const char* match_balance(Matcher& m, const char* s, const char* p)
{
    if (p + 1 >= m.pattern_end) {
        luaL_error(m.L, "malformed pattern (missing arguments to '%%b')");
    }
    if (s >= m.subject_end || *s != p[0]) {
        return nullptr;
    }
    const char open = p[0];
    const char close = p[1];
    const char* const start = s;
    long depth = 1;
    for (++s; s < m.subject_end; ++s) {
        // The closing character first: with x and y the same, the next one closes.
        if (*s == close) {
            if (--depth == 0) {
                m.steps.spend(1 + ((s - start) >> 4));
                return s + 1;
            }
        } else if (*s == open) {
            ++depth;
        }
    }
    m.steps.spend(1 + ((s - start) >> 4));
    return nullptr;
}

// %1-%9 from `s`: the text the closed capture holds. A position capture holds no text and never matches.
const char* match_back_reference(Matcher& m, const char* s, char digit)
{
    const int index = digit - '1';
    if (index < 0 || index >= m.level || m.captures[index].length == kOpenCapture) {
        luaL_error(m.L, "invalid capture index %%%d", index + 1);
    }
    const Capture& capture = m.captures[index];
    if (capture.length < 0 || m.subject_end - s < capture.length) {
        return nullptr;
    }
    m.steps.spend(1 + (capture.length >> 5));
    if (std::memcmp(capture.start, s, static_cast<std::size_t>(capture.length)) != 0) {
        return nullptr;
    }
    return s + capture.length;
}

const char* start_capture(Matcher& m, const char* s, const char* p, std::ptrdiff_t kind)
{
    if (m.level >= kMaxCaptures) {
        luaL_error(m.L, "too many captures");
    }
    m.captures[m.level] = Capture{s, kind};
    ++m.level;
    const char* end = match(m, s, p);
    if (end == nullptr) {
        --m.level;
    }
    return end;
}

const char* end_capture(Matcher& m, const char* s, const char* p)
{
    int open = m.level - 1;
    while (open >= 0 && m.captures[open].length != kOpenCapture) {
        --open;
    }
    if (open < 0) {
        luaL_error(m.L, "invalid pattern capture");
    }
    Capture& capture = m.captures[open];
    capture.length = s - capture.start;
    const char* end = match(m, s, p);
    if (end == nullptr) {
        capture.length = kOpenCapture;
    }
    return end;
}

// The longest run of the class from `s` that lets the rest of the pattern (after the quantifier at
// `class_end`) match, trying shorter runs down to none.
const char* max_expand(Matcher& m, const char* s, const char* p, const char* end)
{
    std::ptrdiff_t count = 0;
    while (single_matches(m, s + count, p, end)) {
        ++count;
        if ((count & 0xFFF) == 0) {
            m.steps.spend(0x100);
        }
    }
    for (; count >= 0; --count) {
        if (const char* matched = match(m, s + count, end + 1)) {
            return matched;
        }
    }
    return nullptr;
}

// The shortest run of the class from `s` that lets the rest of the pattern match.
const char* min_expand(Matcher& m, const char* s, const char* p, const char* end)
{
    for (;;) {
        if (const char* matched = match(m, s, end + 1)) {
            return matched;
        }
        if (!single_matches(m, s, p, end)) {
            return nullptr;
        }
        ++s;
    }
}

// The pattern from `p` against the subject from `s`: where the match ends, or null. Items that need no
// backtracking are taken in this loop; the others recurse through match().
const char* match_items(Matcher& m, const char* s, const char* p)
{
    for (;;) {
        m.steps.spend(1);
        if (p == m.pattern_end) {
            return s;
        }
        switch (*p) {
        case '(':
            if (p + 1 < m.pattern_end && p[1] == ')') {
                return start_capture(m, s, p + 2, kPositionCapture);
            }
            return start_capture(m, s, p + 1, kOpenCapture);
        case ')':
            return end_capture(m, s, p + 1);
        case '$':
            if (p + 1 == m.pattern_end) {
                return s == m.subject_end ? s : nullptr;
            }
            break; // elsewhere a plain '$'
        case kEscape:
            if (p + 1 >= m.pattern_end) {
                break; // class_end raises
            }
            if (p[1] == 'b') {
                s = match_balance(m, s, p + 2);
                if (s == nullptr) {
                    return nullptr;
                }
                p += 4;
                continue;
            }
            if (p[1] == 'f') {
                // %f[set]: the previous byte is not in the set and the next one is; the subject's
                // ends count as '\0'.
                p += 2;
                if (p >= m.pattern_end || *p != '[') {
                    luaL_error(m.L, "missing '[' after '%%f' in pattern");
                }
                const char* end = class_end(m, p);
                const int previous = s == m.subject ? 0 : byte_of(s[-1]);
                const int next = s < m.subject_end ? byte_of(*s) : 0;
                if (set_matches(previous, p, end - 1) || !set_matches(next, p, end - 1)) {
                    return nullptr;
                }
                p = end;
                continue;
            }
            if (p[1] >= '0' && p[1] <= '9') {
                s = match_back_reference(m, s, p[1]);
                if (s == nullptr) {
                    return nullptr;
                }
                p += 2;
                continue;
            }
            break;
        default:
            break;
        }
        // A single-character class, maybe with a quantifier.
        const char* end = class_end(m, p);
        const char quantifier = end < m.pattern_end ? *end : '\0';
        if (!single_matches(m, s, p, end)) {
            if (quantifier == '*' || quantifier == '?' || quantifier == '-') {
                p = end + 1; // none of it
                continue;
            }
            return nullptr;
        }
        switch (quantifier) {
        case '?':
            if (const char* matched = match(m, s + 1, end + 1)) {
                return matched;
            }
            p = end + 1;
            continue;
        case '+':
            return max_expand(m, s + 1, p, end);
        case '*':
            return max_expand(m, s, p, end);
        case '-':
            return min_expand(m, s, p, end);
        default:
            ++s;
            p = end;
            continue;
        }
    }
}

const char* match(Matcher& m, const char* s, const char* p)
{
    if (m.depth_left == 0) {
        luaL_error(m.L, "pattern too complex");
    }
    --m.depth_left;
    const char* end = match_items(m, s, p);
    ++m.depth_left;
    return end;
}

// Pushes capture `index`; with no captures at all, index 0 is the whole match from `s` to `e`.
void push_capture(Matcher& m, int index, const char* s, const char* e)
{
    if (index >= m.level) {
        if (index != 0) {
            luaL_error(m.L, "invalid capture index %%%d", index + 1);
        }
        lua_pushlstring(m.L, s, static_cast<std::size_t>(e - s));
        return;
    }
    const Capture& capture = m.captures[index];
    if (capture.length == kOpenCapture) {
        luaL_error(m.L, "unfinished capture");
    }
    if (capture.length == kPositionCapture) {
        lua_pushinteger(m.L, capture.start - m.subject + 1);
    } else {
        lua_pushlstring(m.L, capture.start, static_cast<std::size_t>(capture.length));
    }
}

// Pushes every capture, or the whole match when there are none and `s` is given; how many were pushed.
int push_captures(Matcher& m, const char* s, const char* e)
{
    const int count = m.level == 0 && s != nullptr ? 1 : m.level;
    luaL_checkstack(m.L, count, "too many captures");
    for (int i = 0; i < count; ++i) {
        push_capture(m, i, s, e);
    }
    return count;
}

// A 1-based start position as find, match and gmatch read it: negative from the end, before the start
// the start.
std::size_t start_position(lua_Integer position, std::size_t length)
{
    if (position > 0) {
        return static_cast<std::size_t>(position);
    }
    if (position == 0 || position < -static_cast<lua_Integer>(length)) {
        return 1;
    }
    return length - static_cast<std::size_t>(-position) + 1;
}

bool has_specials(const char* p, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        if (p[i] != '\0' && std::strchr(kSpecials, p[i]) != nullptr) {
            return true;
        }
    }
    return false;
}

// The first occurrence of `needle` in `haystack`, or null.
const char* find_plain(BudgetSteps& steps, const char* haystack, std::size_t haystack_length,
                       const char* needle, std::size_t needle_length)
{
    if (needle_length == 0) {
        return haystack;
    }
    if (needle_length > haystack_length) {
        return nullptr;
    }
    const char* const last = haystack + (haystack_length - needle_length);
    const auto compare_steps = static_cast<long>((needle_length - 1) >> 5);
    for (const char* at = haystack; at <= last;) {
        const auto* hit =
            static_cast<const char*>(std::memchr(at, needle[0], static_cast<std::size_t>(last - at) + 1));
        if (hit == nullptr) {
            return nullptr;
        }
        steps.spend(1 + ((hit - at) >> 6) + compare_steps);
        if (std::memcmp(hit + 1, needle + 1, needle_length - 1) == 0) {
            return hit;
        }
        at = hit + 1;
    }
    return nullptr;
}

int find_or_match(lua_State* L, bool find)
{
    std::size_t subject_length = 0;
    std::size_t pattern_length = 0;
    const char* subject = luaL_checklstring(L, 1, &subject_length);
    const char* pattern = luaL_checklstring(L, 2, &pattern_length);
    const std::size_t init = start_position(luaL_optinteger(L, 3, 1), subject_length);
    if (init > subject_length + 1) {
        luaL_pushfail(L);
        return 1;
    }
    if (find && (lua_toboolean(L, 4) != 0 || !has_specials(pattern, pattern_length))) {
        BudgetSteps steps{L};
        const char* hit =
            find_plain(steps, subject + init - 1, subject_length - init + 1, pattern, pattern_length);
        if (hit == nullptr) {
            luaL_pushfail(L);
            return 1;
        }
        lua_pushinteger(L, hit - subject + 1);
        lua_pushinteger(L,
                        static_cast<lua_Integer>(hit - subject) + static_cast<lua_Integer>(pattern_length));
        return 2;
    }
    const bool anchored = pattern_length > 0 && *pattern == '^';
    const char* const pattern_end = pattern + pattern_length;
    if (anchored) {
        ++pattern;
    }
    Matcher m;
    start_matcher(m, L, subject, subject_length, pattern_end);
    for (const char* s = subject + init - 1;; ++s) {
        restart_matcher(m);
        if (const char* end = match(m, s, pattern)) {
            if (!find) {
                return push_captures(m, s, end);
            }
            lua_pushinteger(L, s - subject + 1);
            lua_pushinteger(L, end - subject);
            return push_captures(m, nullptr, nullptr) + 2;
        }
        if (anchored || s >= m.subject_end) {
            break;
        }
    }
    luaL_pushfail(L);
    return 1;
}

int pattern_find(lua_State* L)
{
    return find_or_match(L, true);
}

int pattern_match(lua_State* L)
{
    return find_or_match(L, false);
}

// Where the next gmatch search starts and where the last match ended (-1 before the first), as offsets.
struct GmatchPosition
{
    std::size_t next;
    std::ptrdiff_t last_end;
};

// The iterator: upvalues are the subject, the pattern and its GmatchPosition. A '^' is no anchor here.
int gmatch_next(lua_State* L)
{
    std::size_t subject_length = 0;
    std::size_t pattern_length = 0;
    const char* subject = lua_tolstring(L, lua_upvalueindex(1), &subject_length);
    const char* pattern = lua_tolstring(L, lua_upvalueindex(2), &pattern_length);
    auto* position = static_cast<GmatchPosition*>(lua_touserdata(L, lua_upvalueindex(3)));
    Matcher m;
    start_matcher(m, L, subject, subject_length, pattern + pattern_length);
    for (std::size_t at = position->next; at <= subject_length; ++at) {
        restart_matcher(m);
        const char* end = match(m, subject + at, pattern);
        // An empty match where the last match ended is no new match.
        if (end != nullptr && end - subject != position->last_end) {
            position->next = static_cast<std::size_t>(end - subject);
            position->last_end = end - subject;
            return push_captures(m, subject + at, end);
        }
    }
    position->next = subject_length + 1;
    return 0;
}

int pattern_gmatch(lua_State* L)
{
    std::size_t subject_length = 0;
    luaL_checklstring(L, 1, &subject_length);
    luaL_checklstring(L, 2, nullptr);
    std::size_t init = start_position(luaL_optinteger(L, 3, 1), subject_length);
    if (init > subject_length + 1) {
        init = subject_length + 2; // past the end: no match at all
    }
    lua_settop(L, 2);
    auto* position = static_cast<GmatchPosition*>(lua_newuserdatauv(L, sizeof(GmatchPosition), 0));
    position->next = init - 1;
    position->last_end = -1;
    lua_pushcclosure(L, gmatch_next, 3);
    return 1;
}

// gsub's replacement string: %0-%9 a capture (%0 and, with no captures, %1 the whole match), %% a '%'.
void add_string_replacement(Matcher& m, luaL_Buffer* b, const char* s, const char* e)
{
    std::size_t length = 0;
    const char* r = lua_tolstring(m.L, 3, &length);
    const char* const end = r + length;
    m.steps.spend(1 + static_cast<long>(length >> 4));
    while (r < end) {
        const auto* escape =
            static_cast<const char*>(std::memchr(r, kEscape, static_cast<std::size_t>(end - r)));
        if (escape == nullptr) {
            luaL_addlstring(b, r, static_cast<std::size_t>(end - r));
            return;
        }
        luaL_addlstring(b, r, static_cast<std::size_t>(escape - r));
        r = escape + 1;
        if (r < end && *r == kEscape) {
            luaL_addchar(b, kEscape);
        } else if (r < end && *r >= '0' && *r <= '9') {
            if (*r == '0') {
                luaL_addlstring(b, s, static_cast<std::size_t>(e - s));
            } else {
                push_capture(m, *r - '1', s, e);
                luaL_addvalue(b); // a position capture's integer as its text
            }
        } else {
            luaL_error(m.L, "invalid use of '%c' in replacement string", kEscape);
        }
        ++r;
    }
}

// Adds the replacement of the match from `s` to `e`: a false or nil value from a table or function
// keeps the match.
void add_replacement(Matcher& m, luaL_Buffer* b, const char* s, const char* e, int replacement_type)
{
    lua_State* L = m.L;
    if (replacement_type == LUA_TFUNCTION) {
        lua_pushvalue(L, 3);
        const int count = push_captures(m, s, e);
        lua_call(L, count, 1);
    } else if (replacement_type == LUA_TTABLE) {
        push_capture(m, 0, s, e);
        lua_gettable(L, 3);
    } else {
        add_string_replacement(m, b, s, e);
        return;
    }
    if (lua_toboolean(L, -1) == 0) {
        lua_pop(L, 1);
        luaL_addlstring(b, s, static_cast<std::size_t>(e - s));
    } else if (lua_isstring(L, -1) == 0) {
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    } else {
        luaL_addvalue(b);
    }
}

int pattern_gsub(lua_State* L)
{
    std::size_t subject_length = 0;
    std::size_t pattern_length = 0;
    const char* subject = luaL_checklstring(L, 1, &subject_length);
    const char* pattern = luaL_checklstring(L, 2, &pattern_length);
    const int replacement_type = lua_type(L, 3);
    const lua_Integer max_replacements = luaL_optinteger(L, 4, static_cast<lua_Integer>(subject_length) + 1);
    luaL_argexpected(L,
                     replacement_type == LUA_TNUMBER || replacement_type == LUA_TSTRING ||
                         replacement_type == LUA_TFUNCTION || replacement_type == LUA_TTABLE,
                     3, "string/function/table");
    const bool anchored = pattern_length > 0 && *pattern == '^';
    const char* const pattern_end = pattern + pattern_length;
    if (anchored) {
        ++pattern;
    }
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    Matcher m;
    start_matcher(m, L, subject, subject_length, pattern_end);
    const char* s = subject;
    const char* last_end = nullptr;
    lua_Integer count = 0;
    while (count < max_replacements) {
        restart_matcher(m);
        const char* end = match(m, s, pattern);
        // An empty match where the last match ended is no new match.
        if (end != nullptr && end != last_end) {
            ++count;
            add_replacement(m, &b, s, end, replacement_type);
            s = last_end = end;
        } else if (s < m.subject_end) {
            luaL_addchar(&b, *s++);
        } else {
            break;
        }
        if (anchored) {
            break;
        }
    }
    if (count == 0) {
        lua_pushvalue(L, 1); // unchanged; the buffer is dropped with this call's stack
    } else {
        luaL_addlstring(&b, s, static_cast<std::size_t>(m.subject_end - s));
        luaL_pushresult(&b);
    }
    lua_pushinteger(L, count);
    return 2;
}

} // namespace

void install_pattern_functions(lua_State* L)
{
    static const luaL_Reg kFunctions[] = {{"find", pattern_find},
                                          {"match", pattern_match},
                                          {"gmatch", pattern_gmatch},
                                          {"gsub", pattern_gsub},
                                          {nullptr, nullptr}};
    luaL_setfuncs(L, kFunctions, 0);
}

} // namespace qm::scripting
