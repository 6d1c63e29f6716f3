// content.xml: cells read with the OpenDocument white-space rules and repeat counts under limits,
// and sheets written so that every text and number reads back the same.
#include "sheets/ods_content.hpp"

#include "sheets/numbers.hpp"
#include "sheets/ods.hpp"
#include "util/utf8.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <span>

namespace qm::sheets {

namespace {

// Turns the content.xml of a workbook into sheets and writes sheets back into such a document.
// load_content_xml inflates and parses the entry; read_sheets then walks its tables with one
// SheetReader, whose counters hold the limits for the whole workbook. replace_sheet takes out the
// table of the same name and has SheetWriter fill a new one, after which serialize_xml gives the
// bytes. Both directions resolve element names through Names, built from the root's namespace
// bindings. What the writer puts down must match what the reader's white-space and repeat rules
// take in.
constexpr const char* kOfficeNs = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr const char* kTableNs = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr const char* kTextNs = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";

// Rows and columns are counted in 64 bits and stored in 32, so an index is compared with this
// before it is narrowed.
constexpr std::uint64_t kMaxIndex = 0xFFFFFFFFu;

Error unreadable(const std::string& reason)
{
    return make_error(std::string(kNotReadable) + ": " + reason);
}

bool is_xml_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trimmed(const char* value)
{
    std::string_view text(value);
    while (!text.empty() && is_xml_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_xml_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Whether `prefix` may stand before a colon in an element name: a letter or '_' (or any byte of a
// multi-byte character), then also digits, '.' and '-'. A binding to any other prefix is ignored: the
// document cannot use it, and a sheet written under it would make the file unreadable.
bool is_name_prefix(std::string_view prefix)
{
    if (prefix.empty()) {
        return false;
    }
    const auto name_start = [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
    };
    if (!name_start(static_cast<unsigned char>(prefix.front()))) {
        return false;
    }
    return std::all_of(prefix.begin(), prefix.end(), [&](char c) {
        const auto u = static_cast<unsigned char>(c);
        return name_start(u) || (u >= '0' && u <= '9') || u == '.' || u == '-';
    });
}

// The qualified names of the elements and attributes we meet, under the prefixes the document binds
// to the OpenDocument namespaces (the usual ones where it binds none).
struct Names
{
    std::string office_prefix = "office";
    std::string table_prefix = "table";
    std::string text_prefix = "text";

    std::string body, spreadsheet, value_type, value, date_value, time_value, boolean_value, string_value,
        currency;
    std::string table, table_name, table_column, row, row_group, header_rows, rows, cell, covered_cell,
        rows_repeated, columns_repeated;
    std::string p, h, s, c, tab, line_break;

    // Reads the bindings of the root element alone. A plain xmlns leaves the prefix empty, and q
    // then gives the bare local name: table-row instead of table:table-row. When two prefixes are
    // bound to one namespace the later one is used. The prefixes must be settled before the names
    // are put together, as those are not rebuilt.
    explicit Names(pugi::xml_node root)
    {
        for (const auto& attribute : root.attributes()) {
            const std::string_view name = attribute.name();
            std::string prefix;
            if (name.substr(0, 6) == "xmlns:") {
                prefix = std::string(name.substr(6));
                if (!is_name_prefix(prefix)) {
                    continue;
                }
            } else if (name != "xmlns") {
                continue;
            }
            const std::string_view uri = attribute.value();
            if (uri == kOfficeNs) {
                office_prefix = prefix;
            } else if (uri == kTableNs) {
                table_prefix = prefix;
            } else if (uri == kTextNs) {
                text_prefix = prefix;
            }
        }
        const auto q = [](const std::string& prefix, const char* local) {
            return prefix.empty() ? std::string(local) : prefix + ":" + local;
        };
        body = q(office_prefix, "body");
        spreadsheet = q(office_prefix, "spreadsheet");
        value_type = q(office_prefix, "value-type");
        value = q(office_prefix, "value");
        date_value = q(office_prefix, "date-value");
        time_value = q(office_prefix, "time-value");
        boolean_value = q(office_prefix, "boolean-value");
        string_value = q(office_prefix, "string-value");
        currency = q(office_prefix, "currency");
        table = q(table_prefix, "table");
        table_name = q(table_prefix, "name");
        table_column = q(table_prefix, "table-column");
        row = q(table_prefix, "table-row");
        row_group = q(table_prefix, "table-row-group");
        header_rows = q(table_prefix, "table-header-rows");
        rows = q(table_prefix, "table-rows");
        cell = q(table_prefix, "table-cell");
        covered_cell = q(table_prefix, "covered-table-cell");
        rows_repeated = q(table_prefix, "number-rows-repeated");
        columns_repeated = q(table_prefix, "number-columns-repeated");
        p = q(text_prefix, "p");
        h = q(text_prefix, "h");
        s = q(text_prefix, "s");
        c = q(text_prefix, "c");
        tab = q(text_prefix, "tab");
        line_break = q(text_prefix, "line-break");
    }
};

// A missing step gives a null node, on which child() is again null, so the result needs testing
// just once; load_content_xml does that.
pugi::xml_node spreadsheet_of(const pugi::xml_document& content, const Names& names)
{
    return content.document_element().child(names.body.c_str()).child(names.spreadsheet.c_str());
}

// Missing, malformed and zero counts read as 1. The result is thus at least 1, which read_row
// needs for its span - 1 and repeat - 1 not to wrap below zero.
std::uint64_t repeat_count(pugi::xml_node node, const std::string& attribute)
{
    const auto count = parse_u32(trimmed(node.attribute(attribute.c_str()).value()));
    return count && *count > 0 ? *count : 1;
}

// ---- reading ----

class SheetReader
{
  public:
    // One reader serves all tables of a workbook, because value_cells_ and text_bytes_ have to add
    // up across them.
    explicit SheetReader(const Names& names) : names_(names) {}

    Result<void> read_table(pugi::xml_node table, Sheet& sheet)
    {
        sheet_ = &sheet;
        next_row_ = 0;
        return walk_rows(table, 0);
    }

  private:
    // Goes through groups, header rows and plain rows in document order; next_row_ runs on across
    // them, so a row has the same index whether it is grouped or not. Other elements, such as
    // column declarations, are passed over.
    Result<void> walk_rows(pugi::xml_node parent, int depth)
    {
        for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element) {
                continue;
            }
            const char* name = child.name();
            if (names_.row == name) {
                if (auto read = read_row(child); !read) {
                    return read;
                }
            } else if (names_.row_group == name || names_.header_rows == name || names_.rows == name) {
                // The table is walked at depth 0, so 64 nested groups pass and the 65th is
                // refused. The bound keeps the recursion from using up the stack.
                if (depth >= kMaxDepth) {
                    return unreadable("rows nested too deep");
                }
                if (auto read = walk_rows(child, depth + 1); !read) {
                    return read;
                }
            }
        }
        return {};
    }

    // Value cells (and their texts) that `count` more copies of `cell` would add, within the limits.
    Result<void> take(const Cell& cell, std::uint64_t columns, std::uint64_t rows)
    {
        const std::uint64_t limit = kMaxValueCells;
        // The two factors are checked first, so their product is at most 4,000,000,000,000 and
        // cannot overflow; value_cells_ never exceeds the limit, so the subtraction cannot wrap. A
        // span of 1000 in a row repeated 3000 times is 3,000,000 cells and is refused before one
        // of them is stored.
        if (columns > limit || rows > limit || columns * rows > limit - value_cells_) {
            return unreadable("more than " + std::to_string(limit) + " value cells");
        }
        value_cells_ += columns * rows;
        const std::uint64_t copies = columns * rows;
        if (!cell.text.empty() && cell.text.size() * copies > kMaxEntryBytes - text_bytes_) {
            return unreadable("cell texts longer than " + std::to_string(kMaxEntryBytes) + " bytes");
        }
        text_bytes_ += cell.text.size() * copies;
        return {};
    }

    Result<void> read_row(pugi::xml_node row)
    {
        const std::uint64_t repeat = repeat_count(row, names_.rows_repeated);
        row_cells_.clear();
        std::uint64_t column = 0;
        for (pugi::xml_node child = row.first_child(); child; child = child.next_sibling()) {
            const char* name = child.name();
            if (child.type() != pugi::node_element || (names_.cell != name && names_.covered_cell != name)) {
                continue;
            }
            const std::uint64_t span = repeat_count(child, names_.columns_repeated);
            auto cell = read_cell(child);
            if (!cell) {
                return make_error(cell.error());
            }
            // Empty cells just move the column on. A filler repeated many thousand times up to the
            // sheet's edge thus costs neither memory nor a share of the limit.
            if (cell->kind != CellKind::kEmpty) {
                if (column + span - 1 > kMaxIndex) {
                    return unreadable("a cell beyond the last column");
                }
                if (auto taken = take(*cell, span, repeat); !taken) {
                    return taken;
                }
                for (std::uint64_t k = 0; k < span; ++k) {
                    row_cells_.emplace_back(static_cast<std::uint32_t>(column + k), *cell);
                }
            }
            column += span;
        }
        if (!row_cells_.empty()) {
            if (next_row_ + repeat - 1 > kMaxIndex) {
                return unreadable("a cell beyond the last row");
            }
            for (std::uint64_t r = 0; r < repeat; ++r) {
                const auto index = static_cast<std::uint32_t>(next_row_ + r);
                for (const auto& [col, cell] : row_cells_) {
                    // Rows and columns are visited in rising order, so the end is the fitting
                    // place for the next cell and no search is needed, as long as CellPos orders
                    // by row and then by column.
                    sheet_->cells.emplace_hint(sheet_->cells.end(), CellPos{index, col}, cell);
                }
            }
        }
        next_row_ += repeat;
        return {};
    }

    Error text_too_long() const
    {
        return unreadable("a cell text longer than " + std::to_string(kMaxCellTextBytes) +
                          " bytes in sheet \"" + sheet_->name + "\"");
    }

    Result<Cell> read_cell(pugi::xml_node node)
    {
        // Checks the finished text whatever branch produced it; attribute values such as a date or
        // a string value have no other bound on their length here.
        auto cell = read_cell_value(node);
        if (cell && cell->text.size() > kMaxCellTextBytes) {
            return text_too_long();
        }
        return cell;
    }

    Result<Cell> read_cell_value(pugi::xml_node node)
    {
        // The value type decides which attribute holds the value. For numbers, dates, times and
        // booleans the paragraphs, which hold the formatted display, are ignored.
        const std::string_view type = trimmed(node.attribute(names_.value_type.c_str()).value());
        Cell cell;
        if (type == "float" || type == "percentage" || type == "currency") {
            const std::string_view text = trimmed(node.attribute(names_.value.c_str()).value());
            const auto number = parse_float(text);
            if (!number) {
                return unreadable("the number \"" + std::string(text) + "\" in sheet \"" + sheet_->name +
                                  "\"");
            }
            cell.number = *number;
            cell.kind = type == "float"
                            ? CellKind::kFloat
                            : (type == "percentage" ? CellKind::kPercentage : CellKind::kCurrency);
            if (cell.kind == CellKind::kCurrency) {
                cell.text = trimmed(node.attribute(names_.currency.c_str()).value());
            }
            return cell;
        }
        if (type == "date") {
            cell.kind = CellKind::kDate;
            cell.text = trimmed(node.attribute(names_.date_value.c_str()).value());
            return cell;
        }
        if (type == "time") {
            cell.text = trimmed(node.attribute(names_.time_value.c_str()).value());
            cell.kind = is_clock_time(cell.text) ? CellKind::kTime : CellKind::kDuration;
            return cell;
        }
        if (type == "boolean") {
            const std::string_view text = trimmed(node.attribute(names_.boolean_value.c_str()).value());
            if (text != "true" && text != "false" && text != "1" && text != "0") {
                return unreadable("the boolean \"" + std::string(text) + "\" in sheet \"" + sheet_->name +
                                  "\"");
            }
            cell.kind = CellKind::kBoolean;
            cell.boolean = text == "true" || text == "1";
            return cell;
        }
        if (type == "string") {
            // This attribute wins over the paragraphs and is taken as it is, without trimming or
            // white-space collapse. An empty one still gives a text cell.
            if (const auto value = node.attribute(names_.string_value.c_str())) {
                cell.kind = CellKind::kText;
                cell.text = value.value();
                return cell;
            }
        }
        // A string, or a cell without a value type that still shows text (some writers leave it out).
        bool any_paragraph = false;
        bool rich = false;
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element ||
                (names_.p != child.name() && names_.h != child.name())) {
                continue;
            }
            // The break goes between paragraphs: a, an empty one and b give a, LF, LF, b. It is
            // the counterpart of paragraphs() in the writer.
            if (any_paragraph) {
                cell.text.push_back('\n');
            }
            any_paragraph = true;
            bool after_space = true; // white space opening a paragraph is dropped
            if (auto read = paragraph_text(child, cell.text, rich, after_space, 0); !read) {
                return make_error(read.error());
            }
        }
        // A declared string stays a value even when empty; without a type there has to be some
        // text. With an unknown type the text is dropped and the kind stays as Cell sets it up.
        if (type == "string" || (any_paragraph && (type.empty() || type == "void") && !cell.text.empty())) {
            cell.kind = rich ? CellKind::kRichText : CellKind::kText;
        } else {
            cell.text.clear();
        }
        return cell;
    }

    // OpenDocument white space: space, tab, CR and LF in the character data read as one space, and not
    // at all after another such space; text:s, text:tab and text:line-break are the characters kept.
    Result<void> paragraph_text(pugi::xml_node parent, std::string& out, bool& rich, bool& after_space,
                                int depth)
    {
        // after_space is shared with the nested calls, so a collapse carries over element borders:
        // an a, a space and a span holding a space and b read as a single space between a and b.
        // rich is set and never cleared, so one marked-up piece anywhere makes the cell rich.
        for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
            if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
                for (const char* c = child.value(); *c != '\0'; ++c) {
                    if (is_xml_space(*c)) {
                        if (!after_space) {
                            out.push_back(' ');
                            after_space = true;
                        }
                    } else {
                        out.push_back(*c);
                        after_space = false;
                    }
                    // Checked as it grows: a text node far past the limit is not copied whole.
                    if (out.size() > kMaxCellTextBytes) {
                        return text_too_long();
                    }
                }
                continue;
            }
            if (child.type() != pugi::node_element) {
                continue;
            }
            const char* name = child.name();
            if (names_.s == name) {
                const auto count = parse_u32(trimmed(child.attribute(names_.c.c_str()).value()));
                const std::uint64_t n = count && *count > 0 ? *count : 1;
                // Tabs and line breaks are added without a check of their own, so out may already
                // be past the limit; the min keeps the subtraction from wrapping. The count is
                // tested before the append, so a count of 4000000000 allocates nothing.
                if (n > kMaxCellTextBytes - std::min<std::uint64_t>(out.size(), kMaxCellTextBytes)) {
                    return text_too_long();
                }
                out.append(static_cast<std::size_t>(n), ' ');
                after_space = false;
            } else if (names_.tab == name) {
                out.push_back('\t');
                after_space = false;
            } else if (names_.line_break == name) {
                out.push_back('\n');
                after_space = false;
            } else {
                // Spans, links and other markup: their text counts, their formatting is reduced to
                // this one flag.
                rich = true;
                if (depth >= kMaxDepth) {
                    return unreadable("text nested too deep");
                }
                if (auto read = paragraph_text(child, out, rich, after_space, depth + 1); !read) {
                    return read;
                }
            }
        }
        return {};
    }

    // "PT01H30M00S" is a time of day; negative values, days and 24 hours or more are durations.
    static bool is_clock_time(std::string_view iso)
    {
        if (iso.empty() || iso.front() == '-') {
            return false;
        }
        // For PT01H30M00S the date part is P and the hours are 01, so it is a time; P1DT2H has a 1
        // in its date part and is a duration. PT24H is a duration, being not below 24.
        const auto t = iso.find('T');
        const std::string_view date_part = iso.substr(0, t);
        if (date_part.find_first_of("123456789") != std::string_view::npos) {
            return false; // days (or years, months) that are not zero
        }
        if (t == std::string_view::npos) {
            return true;
        }
        const std::string_view time_part = iso.substr(t + 1);
        const auto h = time_part.find('H');
        if (h == std::string_view::npos) {
            return true;
        }
        const auto hours = parse_u64(time_part.substr(0, h));
        return hours && *hours < 24;
    }

    const Names& names_;
    Sheet* sheet_ = nullptr;
    // Row index after the last row read in this table. In 64 bits, as blank rows may push it past
    // the 32-bit range without error.
    std::uint64_t next_row_ = 0;
    std::uint64_t value_cells_ = 0;
    std::uint64_t text_bytes_ = 0;
    std::vector<std::pair<std::uint32_t, Cell>> row_cells_;
};

// ---- writing ----

// Text that XML can carry: invalid UTF-8 and the characters XML 1.0 forbids (controls other than tab,
// LF and CR; U+FFFE, U+FFFF) become U+FFFD.
std::string xml_safe(std::string_view text)
{
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        const auto fault = find_utf8_fault(bytes);
        const std::size_t valid = fault ? fault->valid_up_to : text.size();
        for (std::size_t i = 0; i < valid; ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            // In the branch below, U+FFFE is EF BF BE and U+FFFF is EF BF BF; masking the last bit
            // of the third byte matches both, and i += 2 skips the rest of the character.
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                out += kReplacement;
            } else if (c == 0xEF && i + 2 < valid && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
                       (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
                out += kReplacement;
                i += 2;
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
        if (!fault) {
            break;
        }
        out += kReplacement;
        // Drops the well-formed part and the faulty bytes. Without an error_len the whole rest
        // counts as faulty and is covered by the one U+FFFD just written.
        text.remove_prefix(valid + (fault->error_len ? *fault->error_len : text.size() - valid));
    }
    return out;
}

class SheetWriter
{
  public:
    explicit SheetWriter(const Names& names) : names_(names) {}

    // Relies on the cells coming in row order and by column within a row. Cells at row 0, column 0
    // and row 3, column 2 give a column element repeated 3 times, row 0 with its cell, one empty
    // row repeated twice, then row 3 with a gap repeated twice and its cell. The reader undoes
    // this through the same repeat counts.
    void write(pugi::xml_node table, const Sheet& sheet)
    {
        table.append_attribute(names_.table_name.c_str()).set_value(xml_safe(sheet.name).c_str());
        std::uint64_t columns = 1;
        for (const auto& [pos, cell] : sheet.cells) {
            columns = std::max<std::uint64_t>(columns, std::uint64_t{pos.column} + 1);
        }
        auto column = table.append_child(names_.table_column.c_str());
        set_repeat(column, names_.columns_repeated, columns);

        std::uint64_t next_row = 0;
        pugi::xml_node row;
        std::uint64_t next_column = 0;
        for (const auto& [pos, cell] : sheet.cells) {
            // next_row is one past the row being filled, so next_row - 1 is that row. Before the
            // first row that difference wraps, and the null test on row settles the case.
            if (!row || pos.row + std::uint64_t{0} != next_row - 1) {
                if (pos.row > next_row) {
                    empty_rows(table, pos.row - next_row, columns);
                }
                row = table.append_child(names_.row.c_str());
                next_row = std::uint64_t{pos.row} + 1;
                next_column = 0;
            }
            if (pos.column > next_column) {
                auto gap = row.append_child(names_.cell.c_str());
                set_repeat(gap, names_.columns_repeated, pos.column - next_column);
            }
            write_cell(row.append_child(names_.cell.c_str()), cell);
            next_column = std::uint64_t{pos.column} + 1;
        }
        if (sheet.cells.empty()) {
            empty_rows(table, 1, columns);
        }
    }

  private:
    static void set_repeat(pugi::xml_node node, const std::string& attribute, std::uint64_t count)
    {
        if (count > 1) {
            node.append_attribute(attribute.c_str()).set_value(std::to_string(count).c_str());
        }
    }

    void empty_rows(pugi::xml_node table, std::uint64_t count, std::uint64_t columns)
    {
        auto row = table.append_child(names_.row.c_str());
        set_repeat(row, names_.rows_repeated, count);
        set_repeat(row.append_child(names_.cell.c_str()), names_.columns_repeated, columns);
    }

    void set(pugi::xml_node node, const std::string& attribute, const std::string& value)
    {
        node.append_attribute(attribute.c_str()).set_value(value.c_str());
    }

    static std::string number_value(double value)
    {
        // The XML Schema spellings of the values without digits.
        if (std::isnan(value)) {
            return "NaN";
        }
        if (std::isinf(value)) {
            return value < 0 ? "-INF" : "INF";
        }
        return float_to_text(value);
    }

    // The typed attributes carry the value that read_cell_value takes back; the paragraphs show it
    // to people. Strings are the exception: their paragraphs are the value, as no string-value
    // attribute is written, so they depend on line() for exact white space.
    void write_cell(pugi::xml_node node, const Cell& cell)
    {
        switch (cell.kind) {
        case CellKind::kEmpty:
            return;
        case CellKind::kText:
        // Rich text goes out as plain text and so reads back as kText.
        case CellKind::kRichText:
            set(node, names_.value_type, "string");
            paragraphs(node, xml_safe(cell.text));
            return;
        case CellKind::kBoolean:
            set(node, names_.value_type, "boolean");
            set(node, names_.boolean_value, cell.boolean ? "true" : "false");
            paragraphs(node, cell.boolean ? "TRUE" : "FALSE");
            return;
        case CellKind::kFloat:
        case CellKind::kPercentage:
        case CellKind::kCurrency: {
            const bool percentage = cell.kind == CellKind::kPercentage;
            set(node, names_.value_type,
                cell.kind == CellKind::kFloat ? "float" : (percentage ? "percentage" : "currency"));
            set(node, names_.value, number_value(cell.number));
            // For display alone: 0.25 shows as 25%, and digits that multiplying by 100 may add, as
            // in 7.000000000000001 for 0.07, do not reach the value attribute.
            std::string shown =
                percentage ? float_to_text(cell.number * 100) + "%" : float_to_text(cell.number);
            if (cell.kind == CellKind::kCurrency && !cell.text.empty()) {
                set(node, names_.currency, xml_safe(cell.text));
                shown += " " + xml_safe(cell.text);
            }
            paragraphs(node, shown);
            return;
        }
        case CellKind::kDate:
            set(node, names_.value_type, "date");
            set(node, names_.date_value, xml_safe(cell.text));
            paragraphs(node, xml_safe(cell.text));
            return;
        // The kind is not stored; is_clock_time works it out again from the text on reading.
        case CellKind::kTime:
        case CellKind::kDuration:
            set(node, names_.value_type, "time");
            set(node, names_.time_value, xml_safe(cell.text));
            paragraphs(node, xml_safe(cell.text));
            return;
        }
    }

    // One paragraph per line (LF, CR LF or a lone CR ends one).
    void paragraphs(pugi::xml_node cell, std::string_view text)
    {
        for (;;) {
            // A line break left in character data would be read as a space, hence the split. a, CR
            // LF, b gives two paragraphs, and a text ending in LF gives an empty last one, so the
            // reader, joining with LF, gets the final break back. CR and CR LF come back as LF.
            const auto end = text.find_first_of("\r\n");
            line(cell.append_child(names_.p.c_str()), text.substr(0, end));
            if (end == std::string_view::npos) {
                return;
            }
            const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
            text.remove_prefix(end + (crlf ? 2 : 1));
        }
    }

    // A space stays a plain character only between two other characters of the text; every other
    // space is a text:s, every tab a text:tab, so that no reader's white-space collapse can touch them.
    void line(pugi::xml_node paragraph, std::string_view text)
    {
        std::string run;
        // Must run before an element is appended; the characters gathered so far would otherwise
        // land behind it.
        const auto flush = [&] {
            if (!run.empty()) {
                paragraph.append_child(pugi::node_pcdata).set_value(run.c_str());
                run.clear();
            }
        };
        bool after_character = false;
        std::size_t i = 0;
        while (i < text.size()) {
            const char c = text[i];
            if (c == ' ') {
                std::size_t n = 0;
                while (i + n < text.size() && text[i + n] == ' ') {
                    ++n;
                }
                // For a and b with two spaces between them, the first space stays plain and the
                // other becomes a text:s. Leading and trailing spaces and those next to a tab all
                // become text:s, so none of them depends on the collapse rules.
                const bool between = after_character && i + n < text.size() && text[i + n] != '\t';
                i += n;
                if (between) {
                    run.push_back(' ');
                    --n;
                }
                if (n > 0) {
                    flush();
                    auto s = paragraph.append_child(names_.s.c_str());
                    if (n > 1) {
                        s.append_attribute(names_.c.c_str()).set_value(std::to_string(n).c_str());
                    }
                }
                after_character = false;
            } else if (c == '\t') {
                flush();
                paragraph.append_child(names_.tab.c_str());
                after_character = false;
                ++i;
            } else {
                run.push_back(c);
                after_character = true;
                ++i;
            }
        }
        flush();
    }

    const Names& names_;
};

// Elements that come after the tables in a spreadsheet element. When no table is left to insert
// behind, replace_sheet puts the new one in front of the first of these it finds.
constexpr const char* kAfterTables[] = {"named-expressions", "database-ranges", "data-pilot-tables",
                                        "consolidation", "dde-links"};

// Declares the namespaces a new sheet uses where the document does not.
void declare_namespaces(pugi::xml_node root, const Names& names)
{
    const std::pair<const std::string*, const char*> needed[] = {{&names.table_prefix, kTableNs},
                                                                 {&names.text_prefix, kTextNs}};
    for (const auto& [prefix, uri] : needed) {
        const std::string attribute = prefix->empty() ? "xmlns" : "xmlns:" + *prefix;
        // A document that binds its own prefix already has the attribute and stays unchanged; one
        // that never mentions the text namespace gets xmlns:text here, without which the written
        // text:p would be an undeclared name.
        if (!root.attribute(attribute.c_str())) {
            root.append_attribute(attribute.c_str()).set_value(uri);
        }
    }
}

class StringWriter : public pugi::xml_writer
{
  public:
    explicit StringWriter(std::string& out) : out_(out) {}
    void write(const void* data, size_t size) override { out_.append(static_cast<const char*>(data), size); }

  private:
    std::string& out_;
};

} // namespace

Result<std::unique_ptr<ContentXml>> load_content_xml(const ZipReader& package)
{
    const auto index = package.find("content.xml");
    if (!index) {
        return unreadable("no content.xml");
    }
    auto bytes = package.read(*index, kMaxEntryBytes, true);
    if (!bytes) {
        return unreadable(bytes.error());
    }
    auto content = std::make_unique<ContentXml>();
    // The bytes move in first, because the parse is done in place: the nodes of doc point into
    // this buffer, which must therefore stay unchanged as long as doc is used. Behind the
    // unique_ptr it also keeps its address when the result is passed on. parse_ws_pcdata below
    // keeps text nodes made of white space alone, such as the space between two spans.
    content->bytes = std::move(*bytes);
    // Only the five predefined entities and character references are replaced; a DOCTYPE is skipped
    // unread, so nothing is expanded or fetched.
    const auto parsed =
        content->doc.load_buffer_inplace(content->bytes.data(), content->bytes.size(),
                                         pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8);
    if (!parsed) {
        return unreadable("content.xml: " + std::string(parsed.description()) + " at offset " +
                          std::to_string(parsed.offset));
    }
    const Names names(content->doc.document_element());
    if (!spreadsheet_of(content->doc, names)) {
        return unreadable("content.xml holds no spreadsheet");
    }
    return content;
}

// An empty spreadsheet to be filled by replace_sheet. The literal is copied into bytes since
// parsing in place writes to its buffer.
std::unique_ptr<ContentXml> new_content_xml()
{
    auto content = std::make_unique<ContentXml>();
    content->bytes = std::string(
        R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
        R"(xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" )"
        R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" )"
        R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" )"
        R"(xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" )"
        R"(xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0" office:version="1.2">)"
        R"(<office:automatic-styles/><office:body><office:spreadsheet/></office:body>)"
        R"(</office:document-content>)");
    content->doc.load_buffer_inplace(content->bytes.data(), content->bytes.size(), pugi::parse_default,
                                     pugi::encoding_utf8);
    return content;
}

// Direct children of the spreadsheet element count as sheets, in document order. The first error
// ends the whole read, so a workbook is never returned in part.
Result<Workbook> read_sheets(const pugi::xml_document& content)
{
    const Names names(content.document_element());
    const auto spreadsheet = spreadsheet_of(content, names);
    Workbook workbook;
    SheetReader reader(names);
    for (pugi::xml_node table = spreadsheet.child(names.table.c_str()); table;
         table = table.next_sibling(names.table.c_str())) {
        Sheet& sheet = workbook.sheets.emplace_back();
        sheet.name = table.attribute(names.table_name.c_str()).value();
        if (sheet.name.size() > kMaxCellTextBytes) {
            return unreadable("a sheet name longer than " + std::to_string(kMaxCellTextBytes) + " bytes");
        }
        if (auto read = reader.read_table(table, sheet); !read) {
            return make_error(read.error());
        }
    }
    return workbook;
}

// Works on the tree in place and leaves the other sheets as they were. The new table goes behind
// the last remaining one: writing A into a workbook of A, B and C gives B, C and A.
void replace_sheet(pugi::xml_document& content, const Sheet& sheet)
{
    const auto root = content.document_element();
    const Names names(root);
    auto spreadsheet = spreadsheet_of(content, names);
    // Names are stored in the xml_safe form, so the comparison must use that form too, or a name
    // with a replaced character would not find its table and a second one would be added.
    const std::string safe_name = xml_safe(sheet.name);
    for (pugi::xml_node table = spreadsheet.child(names.table.c_str()); table;
         table = table.next_sibling(names.table.c_str())) {
        if (safe_name == table.attribute(names.table_name.c_str()).value()) {
            spreadsheet.remove_child(table);
            break;
        }
    }
    pugi::xml_node last_table;
    pugi::xml_node after_tables;
    // Runs after the removal, so that last_table cannot be the node just deleted. after_tables is
    // forgotten at each table and therefore names an element behind the last one.
    for (pugi::xml_node child = spreadsheet.first_child(); child; child = child.next_sibling()) {
        if (names.table == child.name()) {
            last_table = child;
            after_tables = {};
            continue;
        }
        for (const char* local : kAfterTables) {
            if (!after_tables && names.table_prefix + ":" + local == child.name()) {
                after_tables = child;
            }
        }
    }
    pugi::xml_node table = last_table     ? spreadsheet.insert_child_after(names.table.c_str(), last_table)
                           : after_tables ? spreadsheet.insert_child_before(names.table.c_str(), after_tables)
                                          : spreadsheet.append_child(names.table.c_str());
    declare_namespaces(root, names);
    SheetWriter(names).write(table, sheet);
}

// The declaration is written by hand, so pugixml is told to leave out its own. format_raw adds no
// line breaks or indentation, which inside a paragraph would read back as spaces.
std::string serialize_xml(const pugi::xml_document& doc)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    StringWriter writer(out);
    doc.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return out;
}

// Lists the entries of a new package besides the root: content.xml as from new_content_xml and
// styles.xml as from new_styles_xml. The paths here must match the entry names in the package.
std::string new_manifest_xml()
{
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">
 <manifest:file-entry manifest:full-path="/" manifest:version="1.2" manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/>
 <manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>
 <manifest:file-entry manifest:full-path="styles.xml" manifest:media-type="text/xml"/>
</manifest:manifest>
)";
}

std::string new_styles_xml()
{
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document-styles xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" office:version="1.2"/>
)";
}

} // namespace qm::sheets
