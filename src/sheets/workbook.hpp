// A spreadsheet workbook as read: named sheets in order, each with sparse typed cells.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qm::sheets {

enum class CellKind
{
    kEmpty,
    kBoolean,
    kFloat,
    kPercentage,
    kCurrency,
    kDate,
    kTime,
    kDuration,
    kText,
    kRichText,
};

// One cell. `number` is the value of a float, percentage (0.5 for 50%) or currency cell; `boolean`
// of a boolean; `text` the text of a plain or rich text cell (paragraphs joined by LF; rich text
// keeps only the characters of its formatted parts), the ISO 8601 value of a date ("1999-12-31",
// "1999-12-31T10:00:00"), of a time or of a duration ("PT01H30M00S"), and the currency code.
struct Cell
{
    CellKind kind = CellKind::kEmpty;
    double number = 0.0;
    bool boolean = false;
    std::string text;

    static Cell make_text(std::string text) { return {CellKind::kText, 0.0, false, std::move(text)}; }
    static Cell make_float(double value) { return {CellKind::kFloat, value, false, {}}; }
    static Cell make_boolean(bool value) { return {CellKind::kBoolean, 0.0, value, {}}; }

    // Float, percentage or currency: the kinds that count as a number.
    bool is_number() const
    {
        return kind == CellKind::kFloat || kind == CellKind::kPercentage || kind == CellKind::kCurrency;
    }
    bool operator==(const Cell&) const = default;
};

// Zero-based; (0, 0) is A1.
struct CellPos
{
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    auto operator<=>(const CellPos&) const = default;
};

struct Sheet
{
    std::string name;
    std::map<CellPos, Cell> cells; // no kEmpty cells

    // None when the cell holds nothing.
    const Cell* find(std::uint32_t row, std::uint32_t column) const;
    // An empty cell clears the position.
    void set(std::uint32_t row, std::uint32_t column, Cell cell);
    // The largest row index that holds a cell; none for a sheet without cells.
    std::optional<std::uint32_t> last_row() const;
};

struct Workbook
{
    std::vector<Sheet> sheets; // in file order; names may repeat

    // The first sheet of that exact name.
    const Sheet* find_sheet(const std::string& name) const;
};

} // namespace qm::sheets
