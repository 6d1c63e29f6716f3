// The "setlist" sheet's writer and reader, the setlist file imports and the CSV export.
#include "project/setlist_sheet.hpp"

#include "project/list_files.hpp"
#include "project/nml/nml_import.hpp"
#include "sheets/csv.hpp"
#include "sheets/numbers.hpp"
#include "sheets/ods.hpp"
#include "sheets/workbook_file.hpp"
#include "sheets/workbook_reads.hpp"
#include "state/atomic_file.hpp"
#include "util/timecode.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <sstream>

namespace qm::project {

namespace {

using sheets::Cell;
using sheets::CellKind;

// Five fields: at a whole rate the seconds plus the frames over the rate; at 29.97 the fields count
// frames labelled at 30, so the frame count goes back through the real rate.
double offset_of_fields(double h, double m, double s, double f, double frame_rate)
{
    // The rate at which timecode labels count. When it equals the real rate, labels and seconds
    // agree and the simple sum holds: 1:00:10:12 at 24 gives 3610 + 12 / 24 = 3610.5.
    const auto base = static_cast<double>(timecode_label_base(frame_rate));
    if (base == frame_rate) {
        return ((h * 3600 + m * 60) + s) + f / frame_rate;
    }
    // The label is turned into a frame number first. At 29.97 with base 30, 0:01:00:00 is frame
    // 1800, and 1800 / 29.97 is about 60.06 seconds, not 60.
    return ((h * 3600 + m * 60 + s) * base + f) / frame_rate;
}

Result<Setlist> read_setlist_csv(const std::string& bytes, double frame_rate)
{
    std::istringstream input(bytes);
    sheets::CsvReader reader(input);
    Setlist setlist;
    bool header = true;
    for (sheets::CsvStep step = reader.next(); step != sheets::CsvStep::kEnd; step = reader.next()) {
        if (step != sheets::CsvStep::kRecord) {
            return make_error(reader.error());
        }
        // The first record is taken as the header whatever it holds, so a file without one loses
        // its first entry.
        if (std::exchange(header, false)) {
            continue;
        }
        const auto& fields = reader.record();
        // Text that is not a number counts as 0 and does not fail the import. There is no bounds
        // check: the calls below use just the indexes that the field count has proved.
        const auto number = [&](std::size_t i) { return sheets::parse_float(fields[i]).value_or(0.0); };
        // The accepted shapes are a title alone, a title with seconds, and a title with hours,
        // minutes, seconds and frames. Records of another width are passed over without an error.
        if (fields.size() != 1 && fields.size() != 2 && fields.size() != 5) {
            continue;
        }
        // A title as our own export wrote it (a formula-looking one behind an apostrophe) reads back as it
        // was.
        std::string title = sheets::csv_text_from_safe(fields[0]);
        // One title over the limit fails the whole import here, before the setlist holds something
        // its sheet could not store.
        if (title.size() > kMaxStoredTextBytes) {
            return make_error(
                fmt::format("line {}: a title of {} bytes, longer than the {} a setlist cell holds",
                            reader.line(), title.size(), kMaxStoredTextBytes));
        }
        if (fields.size() == 1) {
            // add_track skips a title it already holds, so of repeated titles in the file the
            // first one's offset stays.
            setlist.add_track(title, 0.0);
        } else if (fields.size() == 2) {
            setlist.add_track(title, number(1));
        } else {
            setlist.add_track(title,
                              offset_of_fields(number(1), number(2), number(3), number(4), frame_rate));
        }
    }
    return setlist;
}

} // namespace

sheets::Sheet make_setlist_sheet(const Setlist& setlist, double frame_rate)
{
    sheets::Sheet sheet;
    sheet.name = kSetlistSheet;
    sheet.set(0, 0, Cell::make_text("Track"));
    sheet.set(0, 1, Cell::make_text("Timecode"));
    const std::size_t count = std::min(setlist.titles().size(), setlist.offsets().size());
    for (std::size_t i = 0; i < count; ++i) {
        // Shifted by one for the header: entry 0 goes to row 1.
        const auto row = static_cast<std::uint32_t>(i + 1);
        sheet.set(row, 0, Cell::make_text(setlist.titles()[i]));
        sheet.set(row, 1, Cell::make_text(format_timecode_text(setlist.offsets()[i], frame_rate)));
    }
    return sheet;
}

Setlist read_setlist_sheet(const sheets::Sheet& sheet, double frame_rate)
{
    Setlist setlist;
    const std::uint32_t first = data_start_row(sheet);
    // Only rows with a first cell can hold an entry, so a stray cell far down costs nothing.
    for (const auto& [pos, title] : sheet.cells) {
        // Needs a non-empty text cell in the first column. A title that the spreadsheet stored as
        // a number is therefore not read as an entry.
        if (pos.column != 0 || pos.row < first || title.kind != CellKind::kText || title.text.empty()) {
            continue;
        }
        const Cell* timecode = sheet.find(pos.row, 1);
        // A missing, non-text or unparsable timecode costs the entry its offset but not its place
        // in the list.
        double offset = 0.0;
        if (timecode != nullptr && timecode->kind == CellKind::kText) {
            offset = parse_timecode_text(timecode->text, frame_rate).value_or(0.0);
        }
        setlist.add_track(title.text, offset);
    }
    return setlist;
}

sheets::WorkbookStep setlist_save_step(const Setlist& setlist, double frame_rate)
{
    // Built now, while the caller still holds the setlist's lock. The step owns the finished sheet
    // and never touches the setlist, so it can run after the lock is released; sharing the sheet
    // keeps copies of the step cheap.
    auto sheet = std::make_shared<const sheets::Sheet>(make_setlist_sheet(setlist, frame_rate));
    return {sheets::WorkbookPolicy::kReplaceUnreadable,
            [sheet](sheets::WorkbookEditor& editor) { editor.replace_sheet(*sheet); }};
}

Result<void> setlist_save_result(const std::filesystem::path& path,
                                 const Result<sheets::WorkbookUpdate>& outcome)
{
    if (!outcome) {
        return make_error(outcome.error());
    }
    // The save itself succeeded in this case, so it is reported as a warning and not as an error.
    if (outcome->replaced_unreadable) {
        spdlog::warn("Existing file at {} is not a readable ODS ({}); starting a fresh workbook",
                     path.string(), *outcome->replaced_unreadable);
    }
    return {};
}

Result<void> save_setlist_sheet(const Setlist& setlist, const std::filesystem::path& path, double frame_rate)
{
    // One step goes in, so the first outcome is the one that belongs to it.
    return setlist_save_result(
        path, sheets::update_workbook_file(path, {setlist_save_step(setlist, frame_rate)}).front());
}

Setlist load_setlist_sheet(const std::filesystem::path& path, double frame_rate)
{
    auto book = sheets::read_shared_workbook(path);
    // The read error is dropped here, whereas read_setlist_file returns it for the same kind of
    // file: a project may have no workbook yet, but an import names a file that should open.
    if (!book) {
        return {};
    }
    const sheets::Sheet* sheet = (*book)->find_sheet(kSetlistSheet);
    return sheet != nullptr ? read_setlist_sheet(*sheet, frame_rate) : Setlist{};
}

Result<std::optional<Setlist>> read_setlist_file(const std::filesystem::path& path, double frame_rate)
{
    // A path without an extension becomes an empty text, matches none of the cases and ends as
    // "nothing to import". Letters are lowered by hand, so the result does not depend on the
    // locale.
    std::string extension = file_extension(path).value_or(std::string());
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    // The playlist reader takes no frame rate; the rate matters just for the CSV and spreadsheet
    // forms.
    if (extension == "nml") {
        auto read = read_nml_playlist(path);
        if (!read) {
            return make_error(read.error());
        }
        return std::optional<Setlist>(std::move(*read));
    }
    if (extension == "csv") {
        auto bytes = read_list_file(path);
        if (!bytes) {
            return make_error(bytes.error());
        }
        auto read = read_setlist_csv(*bytes, frame_rate);
        if (!read) {
            return make_error(read.error());
        }
        return std::optional<Setlist>(std::move(*read));
    }
    if (extension == "ods") {
        auto book = sheets::read_shared_workbook(path);
        if (!book) {
            return make_error(book.error());
        }
        const sheets::Sheet* sheet = (*book)->find_sheet(kSetlistSheet);
        // A workbook without the sheet gives an empty setlist, not none. The difference matters to
        // import_setlist_file: an empty setlist replaces the entries, none leaves them alone.
        return std::optional<Setlist>(sheet != nullptr ? read_setlist_sheet(*sheet, frame_rate) : Setlist{});
    }
    return std::optional<Setlist>();
}

Result<void> import_setlist_file(SharedSetlist& setlist, const std::filesystem::path& path, double frame_rate)
{
    auto read = read_setlist_file(path, frame_rate);
    if (!read) {
        return make_error(read.error());
    }
    // Two layers: the outer result held no error, and the inner optional says whether the
    // extension was one that is read.
    if (*read) {
        Setlist& entries = **read;
        std::lock_guard lock(setlist.mutex);
        setlist.manager.replace_entries(std::move(entries.titles()), std::move(entries.offsets()));
    }
    return {};
}

std::string setlist_csv_text(const Setlist& setlist, double frame_rate)
{
    std::string out;
    sheets::append_csv_record(out, {"Track", "Hours", "Minutes", "Seconds", "Frames"});
    const std::size_t count = std::min(setlist.titles().size(), setlist.offsets().size());
    for (std::size_t i = 0; i < count; ++i) {
        // Whole numbers of hours, minutes, seconds and frames, which read_setlist_csv takes back
        // as its five-field form at the same rate.
        const auto fields = timecode_fields(setlist.offsets()[i], frame_rate);
        // Titles pass through csv_safe_text, and the import undoes that with csv_text_from_safe.
        // The numbers need no such guard.
        sheets::append_csv_record(out, {sheets::csv_safe_text(setlist.titles()[i]), std::to_string(fields[0]),
                                        std::to_string(fields[1]), std::to_string(fields[2]),
                                        std::to_string(fields[3])});
    }
    return out;
}

Result<void> export_setlist_csv(const Setlist& setlist, const std::filesystem::path& path, double frame_rate)
{
    return save_file_atomically(path, setlist_csv_text(setlist, frame_rate));
}

} // namespace qm::project
