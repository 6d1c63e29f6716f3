// Cell look-up of the in-memory workbook.
#include "sheets/workbook.hpp"

namespace qm::sheets {

const Cell* Sheet::find(std::uint32_t row, std::uint32_t column) const
{
    const auto it = cells.find(CellPos{row, column});
    return it == cells.end() ? nullptr : &it->second;
}

void Sheet::set(std::uint32_t row, std::uint32_t column, Cell cell)
{
    if (cell.kind == CellKind::kEmpty) {
        cells.erase(CellPos{row, column});
        return;
    }
    cells.insert_or_assign(CellPos{row, column}, std::move(cell));
}

std::optional<std::uint32_t> Sheet::last_row() const
{
    if (cells.empty()) {
        return std::nullopt;
    }
    return cells.rbegin()->first.row;
}

const Sheet* Workbook::find_sheet(const std::string& name) const
{
    for (const auto& sheet : sheets) {
        if (sheet.name == name) {
            return &sheet;
        }
    }
    return nullptr;
}

} // namespace qm::sheets
