// The "cuelist" sheet's writer and reader and the cue list file imports.
#include "project/cue_sheet.hpp"

#include "project/list_files.hpp"
#include "sheets/csv.hpp"
#include "sheets/numbers.hpp"
#include "sheets/ods.hpp"
#include "sheets/workbook_file.hpp"
#include "sheets/workbook_reads.hpp"

#include <fmt/format.h>

#include <mutex>
#include <sstream>
#include <utility>

namespace qm::project {

namespace {

using sheets::Cell;
using sheets::CellKind;

// Starts the error for an unreadable csv or ods file; the reason is appended after a colon.
constexpr const char* kFailedToOpen = "Failed to open file";

// A missing cell and a cell of another kind both read as 0.0, so a damaged number does not cost
// the whole row.
double number_or_zero(const Cell* cell)
{
    return cell != nullptr && cell->is_number() ? cell->number : 0.0;
}

// The count covers every dropped record, while the texts stop at kMaxReportedDrops, so the list
// may be shorter than the count.
void drop(CueListImport& read, std::uint64_t line, const std::string& why)
{
    ++read.dropped_count;
    if (read.dropped.size() < CueListImport::kMaxReportedDrops) {
        read.dropped.push_back("line " + std::to_string(line) + ": " + why);
    }
}

std::string too_long(const char* what, std::size_t bytes)
{
    return fmt::format("{} of {} bytes, longer than the {} a cue list cell holds", what, bytes,
                       kMaxStoredTextBytes);
}

// Reads columns by position: title, time, beatgrid, label, beat and an optional id; further fields
// are ignored. A bad record is dropped with a reason and reading goes on. The whole import fails
// only when there are too many cues or when records exist but none is valid.
Result<CueListImport> read_cuelist_csv(const std::string& bytes)
{
    std::istringstream input(bytes);
    sheets::CsvReader reader(input);
    CueListImport read;
    std::size_t records = 0;
    bool header = true;
    for (sheets::CsvStep step = reader.next(); step != sheets::CsvStep::kEnd; step = reader.next()) {
        // The bytes are in memory, so the reader meets no input error.
        if (step == sheets::CsvStep::kInputError) {
            break;
        }
        // The first step is taken as the header whatever it holds, even if it is malformed, and is
        // neither counted nor reported.
        if (std::exchange(header, false)) {
            continue;
        }
        ++records;
        if (step != sheets::CsvStep::kRecord) {
            // The reader's error starts with its own line number.
            ++read.dropped_count;
            if (read.dropped.size() < CueListImport::kMaxReportedDrops) {
                read.dropped.push_back(reader.error());
            }
            continue;
        }
        const auto& fields = reader.record();
        if (fields.size() < 5) {
            drop(read, reader.line(), fmt::format("{} fields, a cue needs 5", fields.size()));
            continue;
        }
        // project.ods files a cue under its track's title, and its reader takes no row without one.
        if (fields[0].empty()) {
            drop(read, reader.line(), "no track title");
            continue;
        }
        // An overlong title or label drops the record instead of being cut, since cutting a title
        // would file the cue under another track.
        if (fields[0].size() > kMaxStoredTextBytes) {
            drop(read, reader.line(), too_long("a track title", fields[0].size()));
            continue;
        }
        if (fields[3].size() > kMaxStoredTextBytes) {
            drop(read, reader.line(), too_long("a label", fields[3].size()));
            continue;
        }
        // Checked after the record's own tests, so dropped records do not use up the limit. A file
        // with exactly kMaxSheetCues valid cues passes; one more valid record refuses it all.
        if (read.cues == kMaxSheetCues) {
            return make_error(fmt::format("More than {} cues: project.ods holds no more", kMaxSheetCues));
        }
        Cue cue;
        // A number that does not parse becomes 0.0 and the cue is kept.
        cue.time = sheets::parse_float(fields[1]).value_or(0.0);
        cue.beatgrid = sheets::parse_float(fields[2]).value_or(0.0);
        cue.label = fields[3];
        // Exactly these three spellings set the flag; any other text leaves it false.
        cue.beat_sync = fields[4] == "true" || fields[4] == "True" || fields[4] == "1";
        // Several cues may end up with id 0 this way; the key given by append_loaded still tells
        // them apart.
        cue.id = fields.size() >= 6 ? sheets::parse_u32(fields[5]).value_or(0) : 0;
        read.list.append_loaded(fields[0], std::move(cue));
        ++read.cues;
    }
    // A file with only a header succeeds with an empty list. If all of 5 records are bad, the
    // error gives the count 5 and quotes the first three reasons.
    if (read.cues == 0 && records > 0) {
        std::string reasons;
        for (std::size_t i = 0; i < read.dropped.size() && i < 3; ++i) {
            reasons += (i == 0 ? "" : "; ") + read.dropped[i];
        }
        return make_error(
            fmt::format("No valid cue in the file ({} records left out: {})", read.dropped_count, reasons));
    }
    // Needed before the list is used: until now the cues stand in file order and the next id is
    // still 0.
    read.list.finish_load();
    return read;
}

} // namespace

// The column order must match the positions used by read_cuelist_sheet and read_cuelist_csv. The
// record key is not written, as each load gives new ones.
sheets::Sheet make_cuelist_sheet(const CueList& list)
{
    sheets::Sheet sheet;
    sheet.name = kCuelistSheet;
    std::uint32_t row = 0;
    for (const char* header : {"Track", "Time", "Beatgrid", "Label", "Beat", "Id"}) {
        // The counter runs over the columns here; it is set to 1 below to start the cue rows under
        // the header.
        sheet.set(0, row++, Cell::make_text(header));
    }
    row = 1;
    list.for_each_track([&](const std::string& title, const std::vector<Cue>& cues) {
        for (const Cue& cue : cues) {
            sheet.set(row, 0, Cell::make_text(title));
            sheet.set(row, 1, Cell::make_float(cue.time));
            sheet.set(row, 2, Cell::make_float(cue.beatgrid));
            sheet.set(row, 3, Cell::make_text(cue.label));
            sheet.set(row, 4, Cell::make_boolean(cue.beat_sync));
            sheet.set(row, 5, Cell::make_float(cue.id));
            ++row;
        }
    });
    return sheet;
}

// The title cell decides whether a row is a cue. Other cells that are missing or of the wrong kind
// fall back to 0, an empty label or no beat sync, and the row is kept.
CueList read_cuelist_sheet(const sheets::Sheet& sheet)
{
    CueList list;
    const std::uint32_t first = data_start_row(sheet);
    // Only rows with a first cell can hold a cue, so a stray cell far down costs nothing.
    for (const auto& [pos, title] : sheet.cells) {
        if (pos.column != 0 || pos.row < first || title.kind != CellKind::kText || title.text.empty()) {
            continue;
        }
        const std::uint32_t row = pos.row;
        Cue cue;
        cue.time = number_or_zero(sheet.find(row, 1));
        cue.beatgrid = number_or_zero(sheet.find(row, 2));
        const Cell* label = sheet.find(row, 3);
        cue.label = label != nullptr && label->kind == CellKind::kText ? label->text : std::string();
        const Cell* beat = sheet.find(row, 4);
        cue.beat_sync = beat != nullptr && beat->kind == CellKind::kBoolean && beat->boolean;
        const Cell* id = sheet.find(row, 5);
        cue.id = id != nullptr && id->is_number() ? sheets::saturate_to_u32(id->number) : 0;
        list.append_loaded(title.text, std::move(cue));
    }
    // Sorts the tracks and sets the next id, both of which append_loaded leaves undone.
    list.finish_load();
    return list;
}

sheets::WorkbookStep cuelist_save_step(const CueList& list)
{
    // The sheet is built now, so the step holds a snapshot: later edits to the list do not reach
    // it, and the list need not outlive the step. Copies of the step share this one sheet.
    auto sheet = std::make_shared<const sheets::Sheet>(make_cuelist_sheet(list));
    return {sheets::WorkbookPolicy::kKeepUnreadable,
            [sheet](sheets::WorkbookEditor& editor) { editor.replace_sheet(*sheet); }};
}

Result<void> save_cuelist_sheet(const CueList& list, const std::filesystem::path& path)
{
    // One step goes in, so the front result is that step's outcome.
    auto updated = sheets::update_workbook_file(path, {cuelist_save_step(list)}).front();
    if (!updated) {
        return make_error(updated.error());
    }
    return {};
}

// Gives an empty list both when the workbook cannot be read and when it has no cue sheet; callers
// that must tell these apart use read_cuelist_import.
CueList load_cuelist_sheet(const std::filesystem::path& path)
{
    auto book = sheets::read_shared_workbook(path);
    if (!book) {
        return {};
    }
    const sheets::Sheet* sheet = (*book)->find_sheet(kCuelistSheet);
    return sheet != nullptr ? read_cuelist_sheet(*sheet) : CueList{};
}

// The extension picks the reader. Only the csv path fills in the dropped records; the ods path
// skips rows without a usable title and does not count them.
Result<CueListImport> read_cuelist_import(const std::filesystem::path& path)
{
    const auto extension = file_extension(path);
    if (extension == "csv") {
        auto bytes = read_list_file(path, kMaxCsvListBytes);
        if (!bytes) {
            return make_error(fmt::format("{}: {}", kFailedToOpen, bytes.error()));
        }
        return read_cuelist_csv(*bytes);
    }
    if (extension == "ods") {
        auto book = sheets::read_shared_workbook(path);
        if (!book) {
            // The reason follows the fixed text, so the operator learns why the file was refused.
            return make_error(fmt::format("{}: {}", kFailedToOpen, book.error()));
        }
        const sheets::Sheet* sheet = (*book)->find_sheet(kCuelistSheet);
        if (sheet == nullptr) {
            return make_error(fmt::format("No {} sheet in the file", kCuelistSheet));
        }
        CueListImport read;
        read.list = read_cuelist_sheet(*sheet);
        // The sheet reader returns only the list, so the cues are counted here, and the limit is
        // tested after the whole sheet has been read.
        read.list.for_each_track(
            [&](const std::string&, const std::vector<Cue>& cues) { read.cues += cues.size(); });
        if (read.cues > kMaxSheetCues) {
            return make_error(fmt::format("More than {} cues: project.ods holds no more", kMaxSheetCues));
        }
        return read;
    }
    // A path without an extension leaves nothing after the colon.
    return make_error("Unsupported file extension: " + extension.value_or(std::string()));
}

// Differs from read_cuelist_import for ods files: a missing cue sheet gives an empty list instead
// of an error, and the cue limit is not applied.
Result<CueList> read_cuelist_file(const std::filesystem::path& path)
{
    if (file_extension(path) == "ods") {
        auto book = sheets::read_shared_workbook(path);
        if (!book) {
            return make_error(fmt::format("{}: {}", kFailedToOpen, book.error()));
        }
        const sheets::Sheet* sheet = (*book)->find_sheet(kCuelistSheet);
        return sheet != nullptr ? read_cuelist_sheet(*sheet) : CueList{};
    }
    auto read = read_cuelist_import(path);
    if (!read) {
        return make_error(read.error());
    }
    // Only the list is passed on; the counts and reasons of dropped csv records end here.
    return std::move(read->list);
}

Result<void> import_cuelist_file(SharedCueList& list, const std::filesystem::path& path)
{
    // Reading happens before the lock is taken, so file access holds up no reader of the list, and
    // a failed import leaves the current cues as they were.
    auto read = read_cuelist_import(path);
    if (!read) {
        return make_error(read.error());
    }
    std::unique_lock lock(list.mutex);
    // Replaces everything, including the next id, and does not merge with the old cues.
    list.manager = std::move(read->list);
    return {};
}

} // namespace qm::project
