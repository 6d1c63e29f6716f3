// NML documents: pugixml parses, our own checks close the gaps where it is lenient (repeated
// attributes, a second root, text outside the root, references, control characters, depth), and one
// field-table mapper fills every record.
#include "project/nml/nml_reader.hpp"

#include "sheets/numbers.hpp"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace qm::project::nml {

namespace {

// pugixml's node and attribute records on a 64-bit machine.
constexpr std::size_t kParsedNodeBytes = 64;
// read_nml_document charges this for every "=" in the text, also for one in plain text or inside a
// value, so the count can come out higher than the attributes parsed, not lower.
constexpr std::size_t kParsedAttributeBytes = 40;

// The four characters XML calls white space. std::isspace would also take vertical tab and form
// feed and depends on the locale.
bool is_xml_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Empty text passes too, since all_of over nothing is true. Both the run counting and the record
// mapper use this to tell layout between elements from real text.
bool is_all_space(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), is_xml_space);
}

// The result is a view into the same bytes, so it lives as long as they do. Text of nothing but
// white space comes out empty.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && is_xml_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_xml_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The gaps are deliberate parts of the XML character set: surrogates (D800 to DFFF), FFFE, FFFF,
// zero and most control characters are out, so "&#0;" fails.
bool is_xml_char(std::uint32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Expects a code point that is_xml_char has accepted; nothing is checked here. For 0xE9 the second
// branch gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9; for 0x20AC the third gives E2 82 AC.
void append_utf8(std::string& out, std::uint32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The code point of a character reference's body ("#65", "#x41"); none unless it names an XML
// character.
std::optional<std::uint32_t> character_reference(std::string_view body)
{
    // The caller guarantees that body[0] is "#". A capital X is no hexadecimal mark: "#X41" is
    // taken as decimal and fails at the "X".
    const bool hex = body.size() > 1 && body[1] == 'x';
    const std::string_view digits = body.substr(hex ? 2 : 1);
    // "&#;" and "&#x;" end up here.
    if (digits.empty()) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (const char c : digits) {
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<std::uint32_t>(c - '0');
        } else if (hex && c >= 'a' && c <= 'f') {
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        } else if (hex && c >= 'A' && c <= 'F') {
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        // The limit is tested after every digit, so the value multiplied is at most 0x10FFFF and
        // the 32-bit product cannot wrap, however many digits follow. "#x41" runs 4, then 4 * 16 +
        // 1 = 65, the letter A.
        value = value * (hex ? 16 : 10) + digit;
        if (value > 0x10FFFF) {
            return std::nullopt;
        }
    }
    return is_xml_char(value) ? std::optional(value) : std::nullopt;
}

// Walks the references of a value as written, appending the replaced text to `out` when one is given.
// Returns the fault, if any.
std::optional<std::string> scan_references(std::string_view raw, std::string* out)
{
    // One pass from left to right that does not look again at what it has replaced: "&amp;lt;"
    // becomes "&lt;", not "<". With a null `out` the same walk merely checks, so checking and
    // decoding cannot disagree about what is valid.
    std::size_t at = 0;
    while (at < raw.size()) {
        const std::size_t amp = raw.find('&', at);
        if (out != nullptr) {
            out->append(raw.substr(at, amp == std::string_view::npos ? std::string_view::npos : amp - at));
        }
        if (amp == std::string_view::npos) {
            break;
        }
        // The semicolon may be far off: "a & b; c" has the body " b" and fails as an unknown
        // entity, while "a & b" has no semicolon at all and fails here.
        const std::size_t semicolon = raw.find(';', amp + 1);
        if (semicolon == std::string_view::npos) {
            return "an ampersand that begins no reference";
        }
        const std::string_view body = raw.substr(amp + 1, semicolon - amp - 1);
        static constexpr std::array<std::pair<std::string_view, char>, 5> kEntities = {
            {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"apos", '\''}, {"quot", '"'}}};
        // The whole body must match, case included, so "&AMP;" is unknown.
        const auto entity = std::find_if(kEntities.begin(), kEntities.end(),
                                         [&](const auto& known) { return known.first == body; });
        if (entity != kEntities.end()) {
            if (out != nullptr) {
                out->push_back(entity->second);
            }
        } else if (!body.empty() && body.front() == '#') {
            const auto code_point = character_reference(body);
            if (!code_point) {
                // The body can run as long as the value itself, so messages quote just its
                // beginning.
                return "an invalid character reference '&" + std::string(body.substr(0, 16)) + ";'";
            }
            if (out != nullptr) {
                append_utf8(*out, *code_point);
            }
        } else {
            return "an unknown entity '&" + std::string(body.substr(0, 32)) + ";'";
        }
        at = semicolon + 1;
    }
    return std::nullopt;
}

// pugixml gives offsets for nodes, not for attributes, so a fault in an attribute is placed at its
// element and the caller adds the attribute's name to the text.
Error fault_at(pugi::xml_node node, const std::string& what)
{
    return make_error(what + " in " + node.name() + " at offset " + std::to_string(node.offset_debug()));
}

// A name as the records know it: without its prefix, except attribute names that begin with xmlns or
// carry the prefix xml, which keep their whole text and so name no field.
std::string_view element_field_name(std::string_view name)
{
    // Cut at the first colon: "x:ENTRY" is ENTRY, and "a:b:c" is "b:c".
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string_view attribute_field_name(std::string_view name)
{
    // Without this, a declaration such as xmlns:KEY would lose its prefix and be stored as the KEY
    // field.
    if (name.starts_with("xmlns") || name.starts_with("xml:")) {
        return name;
    }
    return element_field_name(name);
}

// What pugixml lets through and XML does not, over the whole tree without recursion: text or a second
// element beside the root, elements nested too deep, an attribute given twice, "<" in an attribute
// value, and references that are not the five entities or character references.
Result<pugi::xml_node> check_document(const pugi::xml_document& document)
{
    // The top level is checked first, since the walk below starts at the root and does not see
    // what stands beside it. White space there is no fault: pugixml makes no node of it under the
    // options used.
    pugi::xml_node root;
    for (pugi::xml_node node = document.first_child(); node; node = node.next_sibling()) {
        if (node.type() == pugi::node_element) {
            if (root) {
                return fault_at(node, "a second root element");
            }
            root = node;
        } else if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
            return make_error("text outside the root element at offset " +
                              std::to_string(node.offset_debug()));
        }
    }
    // The fragment option makes pugixml accept a document without any element, so this has to be
    // tested here.
    if (!root) {
        return make_error("no root element");
    }
    // Kept outside the loop so that its memory is reused from element to element. The views point
    // into the parsed text, which the document keeps in place.
    std::vector<std::string_view> names;
    pugi::xml_node node = root;
    int depth = 1;
    for (;;) {
        if (node.type() == pugi::node_element) {
            // Done here without recursion and before read_record runs, so the recursive mapper
            // starts on a tree whose depth is already known to be within the limit. The root is at
            // depth 1, so an element at depth 256 passes and one at 257 fails.
            if (depth > kMaxNmlDepth) {
                return fault_at(node, "elements nested deeper than " + std::to_string(kMaxNmlDepth));
            }
            names.clear();
            for (pugi::xml_attribute attribute = node.first_attribute(); attribute;
                 attribute = attribute.next_attribute()) {
                names.emplace_back(attribute.name());
                const std::string_view value = attribute.value();
                // Escapes are not converted while parsing, so this is the length as written, the
                // same measure AttributeLengthWatch takes.
                if (value.size() > kMaxNmlAttributeBytes) {
                    return fault_at(node, "a value longer than " + std::to_string(kMaxNmlAttributeBytes) +
                                              " bytes in " + attribute.name());
                }
                if (value.find('<') != std::string_view::npos) {
                    return fault_at(node, "'<' in the value of " + std::string(attribute.name()));
                }
                // The mapper decodes just the attributes it has fields for. This check makes a bad
                // reference fail the document in the others as well.
                if (auto fault = scan_references(value, nullptr)) {
                    return fault_at(node, *fault + " in " + attribute.name());
                }
            }
            // Sorting brings equal names side by side, which keeps an element with very many
            // attributes from costing a comparison of every pair. Names are compared with their
            // prefixes, so TITLE and x:TITLE pass here and are caught by read_record.
            std::sort(names.begin(), names.end());
            if (const auto twice = std::adjacent_find(names.begin(), names.end()); twice != names.end()) {
                return fault_at(node, "attribute " + std::string(*twice) + " given twice");
            }
        } else if (node.type() == pugi::node_pcdata) {
            if (auto fault = scan_references(node.value(), nullptr)) {
                return fault_at(node.parent(), *fault + " in its text");
            }
        }
        // Down first, then sideways, then up; `depth` moves with `node` on the way down and on the
        // way up, and a step to a sibling leaves it unchanged.
        if (pugi::xml_node child = node.first_child()) {
            node = child;
            ++depth;
            continue;
        }
        // From a node without children, climb until one has a next sibling. The test for the root
        // comes first, so the climb cannot leave the root's subtree; for a root without children
        // the loop does not run and the walk ends at once.
        while (node != root && !node.next_sibling()) {
            node = node.parent();
            --depth;
        }
        if (node == root) {
            break;
        }
        node = node.next_sibling();
    }
    return root;
}

// What the parse and the records of one document may still take, in bytes. Every record and text is
// charged before it is made, so a file of many tiny elements fails before memory runs out.
class Budget
{
  public:
    explicit Budget(std::size_t bytes) : left_(bytes) {}
    // Dividing instead of multiplying keeps the test free of overflow. With 100 left and 40 each,
    // 100 / 40 is 2, so a count of 3 is refused and 2 leaves 20. A size of 0 costs nothing and
    // must not reach the division. A refused charge leaves the budget as it was.
    Result<void> take(std::size_t count, std::size_t each)
    {
        if (each != 0 && count > left_ / each) {
            return make_error("more than " + std::to_string(kMaxNmlReadBytes) + " bytes to read");
        }
        left_ -= count * each;
        return {};
    }

  private:
    // Charges are not given back, so this falls over the whole read.
    std::size_t left_;
};

// One field of a record: its name in the file ("@" and the attribute's name, or the child element's
// name), whether it is a list, and how it is set.
template <typename R> struct Field
{
    // The mark and the setter must agree: a name with "@" needs from_attribute, one without needs
    // from_element, and a list needs reserve too. read_record picks by the name and the flag and
    // calls the pointer without testing it.
    std::string_view name;
    bool list = false;
    Result<void> (*from_attribute)(R&, std::string_view raw) = nullptr;
    Result<void> (*from_element)(R&, pugi::xml_node, int depth, Budget&) = nullptr;
    // Lists: room for a whole run, so a long run is not moved again and again as it grows.
    Result<void> (*reserve)(R&, std::size_t count, Budget&) = nullptr;
};

// Left undefined, so a record type without a table of its own does not compile.
template <typename R> struct Fields;

// Declared ahead because the setters of nested records call it, while it calls them through the
// tables.
template <typename R> Result<void> read_record(R& record, pugi::xml_node element, int depth, Budget& budget);

// Takes a pointer to member apart, so that a table line has to name just the member:
// RecordOf<&RawInfo::genre> is RawInfo.
template <typename M> struct MemberOf;
template <typename C, typename V> struct MemberOf<V C::*>
{
    using Class = C;
    using Value = V;
};
template <auto Member> using RecordOf = typename MemberOf<decltype(Member)>::Class;

template <auto Member> constexpr Field<RecordOf<Member>> text_field(std::string_view name)
{
    // The lambda captures nothing, since the member is a template argument, and so converts to the
    // plain function pointer that Field holds and can stand in a constexpr table.
    return {name, false, [](RecordOf<Member>& record, std::string_view raw) -> Result<void> {
                // The value arrives as written; this is where its references are replaced.
                // check_document has already scanned it, but decoding still reports its own fault.
                auto text = decode_xml_text(raw);
                if (!text) {
                    return make_error(text.error());
                }
                record.*Member = std::move(*text);
                return {};
            }};
}

// Numbers come from the value as written (trimmed of XML white space), so a reference is malformed.
template <auto Member, auto Parse> constexpr Field<RecordOf<Member>> number_field(std::string_view name)
{
    return {name, false, [](RecordOf<Member>& record, std::string_view raw) -> Result<void> {
                // A malformed number fails the document; the field is not quietly left unset.
                const auto value = Parse(trimmed(raw));
                if (!value) {
                    return make_error("a malformed number '" + std::string(raw.substr(0, 64)) + "'");
                }
                record.*Member = *value;
                return {};
            }};
}

template <auto Member> constexpr Field<RecordOf<Member>> record_field(std::string_view name)
{
    return {name, false, nullptr,
            [](RecordOf<Member>& record, pugi::xml_node node, int depth, Budget& budget) {
                using Nested = typename std::remove_reference_t<decltype(record.*Member)>::value_type;
                // Charged before the record is made. The texts inside it are charged separately as
                // its attributes are read.
                if (auto taken = budget.take(1, sizeof(Nested)); !taken) {
                    return Result<void>(fault_at(node, taken.error()));
                }
                // The record is made even when the element is empty, so its presence is kept. It
                // is filled in place through the reference emplace returns, without a copy.
                return read_record((record.*Member).emplace(), node, depth, budget);
            }};
}

template <auto Member> constexpr Field<RecordOf<Member>> list_field(std::string_view name)
{
    return {name, true, nullptr,
            [](RecordOf<Member>& record, pugi::xml_node node, int depth, Budget& budget) {
                // No charge here: the reserve step has paid for the whole run. The reference stays
                // good while it is filled, because the nested read adds nothing to this list.
                return read_record((record.*Member).emplace_back(), node, depth, budget);
            },
            [](RecordOf<Member>& record, std::size_t count, Budget& budget) {
                using Item = typename std::remove_reference_t<decltype(record.*Member)>::value_type;
                // The charge comes before the allocation, so a huge run is refused before memory
                // is asked for.
                if (auto taken = budget.take(count, sizeof(Item)); !taken) {
                    return taken;
                }
                (record.*Member).reserve(count);
                return Result<void>();
            }};
}

// Each table's order has no effect on the result, as fields are found by name. Dates, key and
// flags stay text as written; FILESIZE has 64 bits, the other whole numbers 32.
template <> struct Fields<RawInfo>
{
    static constexpr std::array table = {
        number_field<&RawInfo::bitrate, sheets::parse_u32>("@BITRATE"),
        text_field<&RawInfo::genre>("@GENRE"),
        text_field<&RawInfo::comment>("@COMMENT"),
        text_field<&RawInfo::key>("@KEY"),
        number_field<&RawInfo::playtime, sheets::parse_u32>("@PLAYTIME"),
        number_field<&RawInfo::playtime_float, sheets::parse_float>("@PLAYTIME_FLOAT"),
        text_field<&RawInfo::import_date>("@IMPORT_DATE"),
        text_field<&RawInfo::release_date>("@RELEASE_DATE"),
        text_field<&RawInfo::flags>("@FLAGS"),
        number_field<&RawInfo::filesize, sheets::parse_u64>("@FILESIZE"),
        text_field<&RawInfo::coverartid>("@COVERARTID"),
        number_field<&RawInfo::ranking, sheets::parse_u32>("@RANKING"),
    };
};

template <> struct Fields<RawTempo>
{
    static constexpr std::array table = {
        number_field<&RawTempo::bpm, sheets::parse_float>("@BPM"),
        number_field<&RawTempo::bpm_quality, sheets::parse_float>("@BPM_QUALITY"),
    };
};

// The whole numbers are signed here, unlike those of RawInfo.
template <> struct Fields<RawCue>
{
    static constexpr std::array table = {
        text_field<&RawCue::name>("@NAME"),
        number_field<&RawCue::displ_order, sheets::parse_i32>("@DISPL_ORDER"),
        number_field<&RawCue::type, sheets::parse_i32>("@TYPE"),
        number_field<&RawCue::start, sheets::parse_float>("@START"),
        number_field<&RawCue::len, sheets::parse_float>("@LEN"),
        number_field<&RawCue::repeats, sheets::parse_i32>("@REPEATS"),
        number_field<&RawCue::hotcue, sheets::parse_i32>("@HOTCUE"),
    };
};

// The three parts stay separate; the import joins them as VOLUME, DIR, FILE to form the collection
// key, whatever their order in the file.
template <> struct Fields<RawLocation>
{
    static constexpr std::array table = {
        text_field<&RawLocation::dir>("@DIR"),
        text_field<&RawLocation::file>("@FILE"),
        text_field<&RawLocation::volume>("@VOLUME"),
    };
};

template <> struct Fields<RawAlbum>
{
    static constexpr std::array table = {
        text_field<&RawAlbum::title>("@TITLE"),
        text_field<&RawAlbum::track>("@TRACK"),
    };
};

template <> struct Fields<RawMusicalKey>
{
    static constexpr std::array table = {text_field<&RawMusicalKey::value>("@VALUE")};
};

// CUE_V2 is the one list, so its elements must stand together: CUE_V2, TEMPO, CUE_V2 fails as "met
// twice". The other elements may come in any order, each at most once.
template <> struct Fields<RawEntry>
{
    static constexpr std::array table = {
        text_field<&RawEntry::title>("@TITLE"),
        text_field<&RawEntry::artist>("@ARTIST"),
        text_field<&RawEntry::modified_date>("@MODIFIED_DATE"),
        text_field<&RawEntry::audio_id>("@AUDIO_ID"),
        record_field<&RawEntry::location>("LOCATION"),
        record_field<&RawEntry::album>("ALBUM"),
        record_field<&RawEntry::info>("INFO"),
        record_field<&RawEntry::tempo>("TEMPO"),
        record_field<&RawEntry::musical_key>("MUSICAL_KEY"),
        list_field<&RawEntry::cues>("CUE_V2"),
    };
};

// ENTRY means a RawEntry here but a RawPlaylistEntry under PLAYLIST: the record being filled
// decides, not the element's name alone.
template <> struct Fields<RawCollection>
{
    static constexpr std::array table = {list_field<&RawCollection::entries>("ENTRY")};
};

template <> struct Fields<RawPrimaryKey>
{
    static constexpr std::array table = {
        text_field<&RawPrimaryKey::key>("@KEY"),
        text_field<&RawPrimaryKey::type>("@TYPE"),
    };
};

template <> struct Fields<RawPlaylistEntry>
{
    static constexpr std::array table = {record_field<&RawPlaylistEntry::primary_key>("PRIMARYKEY")};
};

template <> struct Fields<RawPlaylist>
{
    static constexpr std::array table = {
        text_field<&RawPlaylist::uuid>("@UUID"),
        list_field<&RawPlaylist::entries>("ENTRY"),
    };
};

// Together with RawNode this is the place where records nest in themselves. Each level of folders
// adds two elements, SUBNODES and NODE, to the depth that kMaxNmlDepth limits.
template <> struct Fields<RawSubnodes>
{
    static constexpr std::array table = {list_field<&RawSubnodes::nodes>("NODE")};
};

template <> struct Fields<RawNode>
{
    static constexpr std::array table = {
        text_field<&RawNode::type>("@TYPE"),
        text_field<&RawNode::name>("@NAME"),
        record_field<&RawNode::subnodes>("SUBNODES"),
        record_field<&RawNode::playlist>("PLAYLIST"),
    };
};

// NODE is a single record, not a list: a second one directly under PLAYLISTS fails the read.
template <> struct Fields<RawPlaylists>
{
    static constexpr std::array table = {record_field<&RawPlaylists::node>("NODE")};
};

template <> struct Fields<RawNml>
{
    static constexpr std::array table = {
        text_field<&RawNml::version>("@VERSION"),
        record_field<&RawNml::collection>("COLLECTION"),
        record_field<&RawNml::playlists>("PLAYLISTS"),
    };
};

template <typename Table>
std::optional<std::size_t> find_field(const Table& table, std::string_view name, bool attribute)
{
    // Returns the position because the caller's flags and its open run go by it. Attributes and
    // elements are matched apart, so a child element called TITLE does not fill "@TITLE".
    for (std::size_t i = 0; i < table.size(); ++i) {
        std::string_view field = table[i].name;
        if (field.starts_with('@') != attribute) {
            continue;
        }
        if (attribute) {
            field.remove_prefix(1);
        }
        if (field == name) {
            return i;
        }
    }
    return std::nullopt;
}

// The number of elements in the run of `name` that starts at `first`: up to another element or text.
std::size_t run_length(pugi::xml_node first, std::string_view name)
{
    // The first element matches, so the result is at least 1. What ends a run here must be the
    // same as in read_record, or the room reserved and charged would not fit the elements that are
    // then added.
    std::size_t count = 0;
    for (pugi::xml_node node = first; node; node = node.next_sibling()) {
        if (node.type() == pugi::node_element) {
            if (element_field_name(node.name()) != name) {
                break;
            }
            ++count;
        } else if ((node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) &&
                   !is_all_space(node.value())) {
            break;
        }
    }
    return count;
}

// The one mapper of every record: attributes first, then the children in document order; a name no
// field bears is passed over with its subtree; a single field met twice, or a list met again after its
// run has ended, fails. Records are filled where they will stay; a failure drops the whole document.
template <typename R> Result<void> read_record(R& record, pugi::xml_node element, int depth, Budget& budget)
{
    // The same limit as in check_document, tested before the element is read, so the recursion is
    // bounded here by itself.
    if (depth > kMaxNmlDepth) {
        return fault_at(element, "elements nested deeper than " + std::to_string(kMaxNmlDepth));
    }
    const auto& table = Fields<R>::table;
    // One flag for each field, attribute or element, at the field's place in the table.
    std::array<bool, Fields<R>::table.size()> met{};
    for (pugi::xml_attribute attribute = element.first_attribute(); attribute;
         attribute = attribute.next_attribute()) {
        const auto index = find_field(table, attribute_field_name(attribute.name()), true);
        if (!index) {
            continue;
        }
        // exchange sets the flag and gives its old value, so the first pass goes on and the second
        // fails. TITLE beside x:TITLE is such a case, as both lose their prefix.
        if (std::exchange(met[*index], true)) {
            return fault_at(element, "field " + std::string(table[*index].name) + " given twice");
        }
        const std::string_view value = attribute.value();
        // A text longer than the string's own buffer takes at most its value's length again.
        if (auto taken = budget.take(1, value.size() > 15 ? value.size() : 0); !taken) {
            return fault_at(element, taken.error());
        }
        if (auto set = table[*index].from_attribute(record, value); !set) {
            return fault_at(element, set.error() + " in " + attribute.name());
        }
    }
    // The list field whose run is open; none is kNoRun.
    constexpr std::size_t kNoRun = std::numeric_limits<std::size_t>::max();
    std::size_t run = kNoRun;
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        // Real text between two list elements ends the run, while line breaks and indentation
        // leave it open.
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            if (!is_all_space(child.value())) {
                run = kNoRun;
            }
            continue;
        }
        if (child.type() != pugi::node_element) {
            continue;
        }
        const auto index = find_field(table, element_field_name(child.name()), false);
        // The unknown element's subtree is not entered, but it does end an open run.
        if (!index) {
            run = kNoRun;
            continue;
        }
        // A further element of the open run skips this block: it has been marked and paid for. In
        // a RawEntry with CUE_V2, CUE_V2, TEMPO the first cue sets run to 9 and reserves two, the
        // second goes straight to reading, and TEMPO closes the run.
        if (run != *index) {
            if (std::exchange(met[*index], true)) {
                return fault_at(element, "field " + std::string(table[*index].name) + " met twice");
            }
            // A single field leaves no run open, so a second one directly after it comes through
            // the test above and fails.
            run = kNoRun;
            if (table[*index].list) {
                run = *index;
                if (auto reserved =
                        table[*index].reserve(record, run_length(child, table[*index].name), budget);
                    !reserved) {
                    return fault_at(element, reserved.error());
                }
            }
        }
        // Passed on unchanged, since a nested fault already carries its own element and offset.
        if (auto read = table[*index].from_element(record, child, depth + 1, budget); !read) {
            return read;
        }
    }
    return {};
}

} // namespace

// All state lives in the members, so the pieces fed may be cut anywhere, even inside "<!--" or a
// value. They must come in order and without gaps, or the states and offsets no longer fit the
// document.
std::optional<std::string> AttributeLengthWatch::feed(std::string_view bytes)
{
    for (const char c : bytes) {
        switch (state_) {
        case State::kText:
            state_ = c == '<' ? State::kOpened : State::kText;
            break;
        case State::kOpened:
            // An end tag's "/" counts as tag too. bang_ is cleared on each "<" so that nothing of
            // an earlier "<!" is left in it.
            state_ = c == '!' ? State::kBang : (c == '?' ? State::kSkipped : State::kTag);
            bang_.clear();
            // "<>" closes at once; otherwise the text after it would be followed as if it were
            // inside a tag.
            if (state_ == State::kTag && c == '>') {
                state_ = State::kText;
            }
            break;
        case State::kBang: {
            static constexpr std::string_view kComment = "--";
            static constexpr std::string_view kCdata = "[CDATA[";
            bang_.push_back(c);
            // The bytes are compared as a growing prefix: "-" may still become a comment and "[CD"
            // a CDATA section, so the state stays. "D" of DOCTYPE fits neither and is skipped up
            // to ">".
            if (bang_ == kComment) {
                state_ = State::kComment;
            } else if (bang_ == kCdata) {
                state_ = State::kCdata;
            } else if (!kComment.starts_with(bang_) && !kCdata.starts_with(bang_)) {
                state_ = c == '>' ? State::kText : State::kSkipped;
            }
            break;
        }
        case State::kTag:
            // The opening quote is kept, because the other kind of quote and ">" are ordinary
            // bytes inside the value.
            if (c == '"' || c == '\'') {
                state_ = State::kValue;
                quote_ = c;
                value_bytes_ = 0;
                value_start_ = offset_ + 1;
            } else if (c == '>') {
                state_ = State::kText;
            }
            break;
        case State::kValue:
            if (c == quote_) {
                state_ = State::kTag;
            } else if (++value_bytes_ > kMaxNmlAttributeBytes) {
                return "an attribute value longer than " + std::to_string(kMaxNmlAttributeBytes) +
                       " bytes at offset " + std::to_string(value_start_);
            }
            break;
        case State::kComment:
            state_ = c == '>' && last_[0] == '-' && last_[1] == '-' ? State::kText : state_;
            break;
        case State::kCdata:
            state_ = c == '>' && last_[0] == ']' && last_[1] == ']' ? State::kText : state_;
            break;
        case State::kSkipped:
            state_ = c == '>' ? State::kText : state_;
            break;
        }
        // Updated after the switch and in every state, so that the end tests for comments and
        // CDATA see the two bytes before the current one, even when those came with an earlier
        // call.
        last_[0] = last_[1];
        last_[1] = c;
        ++offset_;
    }
    return std::nullopt;
}

Result<std::string> decode_xml_text(std::string_view raw)
{
    std::string out;
    // Decoding does not lengthen a value: "&lt;" turns 4 bytes into 1, and a character of 4 UTF-8
    // bytes takes at least 9 as a reference, such as "&#x10000;". One allocation is enough.
    out.reserve(raw.size());
    if (auto fault = scan_references(raw, &out)) {
        return make_error(*fault);
    }
    return out;
}

// Taken by value because the parser writes into the text. The steps build on each other: control
// characters, budget, parse, check_document, then the records.
Result<RawNml> read_nml_document(std::string text)
{
    // pugixml stops at a NUL and keeps other control characters; XML allows neither. Every "<" may
    // make a node and every "=" an attribute of the parsed tree: their count bounds what parsing takes.
    std::size_t markup = 0;
    std::size_t equals = 0;
    bool control = false;
    for (const char byte : text) {
        // Where char is signed, the bytes of UTF-8 letters are negative and would pass for control
        // characters without the cast.
        const auto c = static_cast<unsigned char>(byte);
        markup += c == '<' ? 1 : 0;
        equals += c == '=' ? 1 : 0;
        control |= c < 0x20 && c != '\t' && c != '\n' && c != '\r';
    }
    if (control) {
        // The place is looked up just for the message; the counting loop above goes through
        // without a branch for it.
        const auto at = std::find_if(text.begin(), text.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r';
        });
        return make_error("a control character at offset " + std::to_string(at - text.begin()));
    }
    // One budget serves the parse and the records, so the records get what the text and its tree
    // have left. The 1 added to the size below is the newline appended later.
    Budget budget(kMaxNmlReadBytes);
    if (auto taken = budget.take(1, text.size() + 1); !taken) {
        return make_error(taken.error() + " before parsing");
    }
    // Checked before pugixml allocates anything. An element with text makes two nodes and, with
    // its end tag, has two "<". At 64 bytes each, 2 GiB is used up by 33,554,432 of them, even
    // before the text is counted.
    if (auto taken = budget.take(markup, kParsedNodeBytes); !taken) {
        return make_error(taken.error() + " before parsing");
    }
    if (auto taken = budget.take(equals, kParsedAttributeBytes); !taken) {
        return make_error(taken.error() + " before parsing");
    }
    // Parsing in place ends the buffer with a terminator over its last byte: a trailing newline is
    // that byte, so nothing of the document is lost.
    text.push_back('\n');
    // Its nodes point into `text`, which must therefore stay unchanged and alive as long as the
    // document is used.
    pugi::xml_document document;
    // parse_fragment keeps text beside the root, which pugixml would otherwise drop silently, so
    // that check_document can refuse it. With escapes off, values stay as written: a literal "<"
    // can be told from "&lt;", and numbers can refuse references. Without the white space
    // conversion, a tab or line break in a value is not turned into a space.
    const unsigned options =
        (pugi::parse_default | pugi::parse_fragment) & ~(pugi::parse_escapes | pugi::parse_wconv_attribute);
    // Naming the encoding stops pugixml from guessing one and converting the text.
    const pugi::xml_parse_result parsed =
        document.load_buffer_inplace(text.data(), text.size(), options, pugi::encoding_utf8);
    if (!parsed) {
        return make_error(std::string(parsed.description()) + " at offset " + std::to_string(parsed.offset));
    }
    // Must come before the mapping: it supplies the root, and it covers the elements and
    // attributes the mapper passes over.
    const auto root = check_document(document);
    if (!root) {
        return make_error(root.error());
    }
    RawNml nml;
    if (auto read = read_record(nml, *root, 1, budget); !read) {
        return make_error(read.error());
    }
    // The records hold decoded copies of their texts, so they outlast the document and the buffer,
    // which end here.
    return nml;
}

} // namespace qm::project::nml
