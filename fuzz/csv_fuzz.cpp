// The CSV files of the lists: the reader itself (the records it reads are written again and must
// read as the same records), the cue list and setlist imports of a .csv file, and where the lists
// go from there: into their project.ods sheets and back, and the setlist's CSV export read again.
// Input: a byte picking the frame rate, then the file's bytes.
#include "fuzz/fuzz_input.hpp"
#include "project/cue_sheet.hpp"
#include "project/setlist_sheet.hpp"
#include "sheets/csv.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using qm::fuzz::check;

namespace {

using Records = std::vector<std::vector<std::string>>;

// The records the reader counts, up to its end or an input error; the steps are bounded by the
// bytes, so a reader that stops advancing shows as a trap rather than a hang.
Records read_records(const std::string& text)
{
    std::istringstream input(text);
    qm::sheets::CsvReader reader(input);
    Records records;
    for (std::size_t steps = 0;; ++steps) {
        check(steps <= text.size() + 1);
        const auto step = reader.next();
        if (step == qm::sheets::CsvStep::kEnd || step == qm::sheets::CsvStep::kInputError) {
            break;
        }
        if (step == qm::sheets::CsvStep::kRecord) {
            records.push_back(reader.record());
        }
    }
    return records;
}

void round_trip_records(const std::string& text)
{
    Records records = read_records(text);
    // A record of one empty field is written as a blank line, which the reader skips: no writer of
    // ours writes one.
    std::erase_if(records, [](const auto& fields) { return fields.size() == 1 && fields[0].empty(); });
    std::string written;
    for (const auto& fields : records) {
        qm::sheets::append_csv_record(written, fields);
    }
    check(read_records(written) == records);
}

using CueTracks = std::vector<std::pair<std::string, std::vector<qm::project::Cue>>>;

CueTracks tracks_of(const qm::project::CueList& list)
{
    CueTracks tracks;
    list.for_each_track([&](const std::string& title, const std::vector<qm::project::Cue>& cues) {
        // The sheet holds no row without a title.
        if (!title.empty() && !cues.empty()) {
            tracks.emplace_back(title, cues);
        }
    });
    return tracks;
}

// Equal, with a NaN time or beat-grid position (the file may say "nan") equal to itself.
bool same_tracks(const CueTracks& a, const CueTracks& b)
{
    const auto same = [](double x, double y) { return x == y || (x != x && y != y); };
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t t = 0; t < a.size(); ++t) {
        if (a[t].first != b[t].first || a[t].second.size() != b[t].second.size()) {
            return false;
        }
        for (std::size_t i = 0; i < a[t].second.size(); ++i) {
            const auto& x = a[t].second[i];
            const auto& y = b[t].second[i];
            if (x.label != y.label || x.id != y.id || x.beat_sync != y.beat_sync || !same(x.time, y.time) ||
                !same(x.beatgrid, y.beatgrid)) {
                return false;
            }
        }
    }
    return true;
}

std::vector<std::string> titled(std::vector<std::string> titles)
{
    std::erase(titles, std::string());
    return titles;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qm::fuzz::drop_default_log();
    qm::fuzz::drop_standard_output();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    static constexpr double kRates[] = {24.0, 25.0, 29.97, 30.0};
    const double rate = kRates[data[0] % 4];
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    round_trip_records(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));

    const auto& files = qm::fuzz::input_files();
    const auto path = files.write("list.csv", bytes);

    if (auto cues = qm::project::read_cuelist_file(path)) {
        const auto sheet = qm::project::make_cuelist_sheet(*cues);
        check(same_tracks(tracks_of(qm::project::read_cuelist_sheet(sheet)), tracks_of(*cues)));
    }

    if (auto read = qm::project::read_setlist_file(path, rate); read && *read) {
        const qm::project::Setlist& setlist = **read;
        const auto sheet = qm::project::make_setlist_sheet(setlist, rate);
        check(qm::project::read_setlist_sheet(sheet, rate).titles() == titled(setlist.titles()));

        const std::string exported = qm::project::setlist_csv_text(setlist, rate);
        const auto again_path = files.write(
            "export.csv", std::span(reinterpret_cast<const std::uint8_t*>(exported.data()), exported.size()));
        const auto again = qm::project::read_setlist_file(again_path, rate);
        check(again && *again && (*again)->titles() == setlist.titles());
    }
    return 0;
}
