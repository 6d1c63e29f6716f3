// The setlist's additions, removals and the fuzzy track look-up.
#include "project/setlist.hpp"

#include "util/text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <optional>

namespace qm::project {

namespace {

// Code points of valid UTF-8 (normalised text holds nothing else), into `out`.
void code_points_into(std::string_view text, std::u32string& out)
{
    out.clear();
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence length and its low bits start the value. For E2 82 AC
        // the length is 3 and the start 0x02; the two following bytes add six bits each, giving
        // 0x82 and then 0x20AC.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t value = length == 1   ? lead
                         : length == 2 ? lead & 0x1F
                         : length == 3 ? lead & 0x0F
                                       : lead & 0x07;
        // The second bound stops at the end of the text if a sequence is cut short.
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
            value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        out.push_back(value);
        i += length;
    }
}

std::u32string code_points(std::string_view text)
{
    std::u32string out;
    code_points_into(text, out);
    return out;
}

// The largest distance whose similarity over `longer` characters still reaches the threshold; none
// when not even equal texts would (a threshold above 1).
std::optional<std::size_t> distance_limit(std::size_t longer, double threshold)
{
    const auto similar = [&](std::size_t d) {
        // The same expression as in similarity_of, so the limit and the computed similarity agree
        // even in rounding. It divides by `longer`, which must not be 0; find_track_offset settles
        // empty texts before it asks.
        return 1.0 - static_cast<double>(d) / static_cast<double>(longer) >= threshold;
    };
    if (!similar(0)) {
        return std::nullopt;
    }
    // A first guess that rounding may put slightly off; the two loops below settle it with the
    // real test. For threshold 0.75 and 8 characters the guess is 2: distance 2 gives 0.75 and
    // passes, 3 gives 0.625 and fails, so 2 is returned.
    const double guess = std::floor((1.0 - threshold) * static_cast<double>(longer));
    std::size_t d = guess <= 0.0 ? 0 : std::min(longer, static_cast<std::size_t>(guess));
    while (d > 0 && !similar(d)) {
        --d;
    }
    while (d < longer && similar(d + 1)) {
        ++d;
    }
    return d;
}

// Whether the edit distance is at most `limit`: only cells within `limit` of the diagonal can hold
// such a distance, and a row whose every cell is past it ends the walk (Ukkonen's cut-off).
bool within_distance(const std::u32string& t, const std::u32string& n, std::size_t limit,
                     std::vector<std::size_t>& row)
{
    const std::size_t a = t.size();
    const std::size_t b = n.size();
    // Each edit changes the length by at most one, so a larger difference in length already rules
    // the pair out.
    if ((a > b ? a - b : b - a) > limit) {
        return false;
    }
    // Stands for every distance over the limit. Capping cells here loses nothing, as the answer is
    // just whether the limit holds.
    const std::size_t past = limit + 1;
    row.assign(b + 1, past);
    for (std::size_t j = 0; j <= std::min(b, limit); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a; ++i) {
        // The band of columns for this row: with limit 2 and i = 5 it runs from 3 to 7, or to the
        // end of `n` if that comes first.
        const std::size_t lo = i > limit ? i - limit : 1;
        const std::size_t hi = std::min(b, i + limit);
        // One row serves as both the old and the new one, so the old value must be saved before
        // the next line overwrites it. Left of the band the cell becomes `past`, or a stale value
        // would look like a cheap path.
        std::size_t diagonal = row[lo - 1];
        row[lo - 1] = lo == 1 ? std::min(i, past) : past;
        std::size_t best = row[lo - 1];
        for (std::size_t j = lo; j <= hi; ++j) {
            const std::size_t above = row[j];
            const std::size_t value =
                std::min({row[j - 1] + 1, above + 1, diagonal + (t[i - 1] == n[j - 1] ? 0 : 1)});
            diagonal = above;
            row[j] = std::min(value, past);
            best = std::min(best, row[j]);
        }
        if (best > limit) {
            return false;
        }
    }
    return row[b] <= limit;
}

// Two rows of the edit-distance table.
std::size_t levenshtein(const std::u32string& t, const std::u32string& n)
{
    std::vector<std::size_t> above(n.size() + 1);
    std::iota(above.begin(), above.end(), std::size_t{0});
    std::vector<std::size_t> row(n.size() + 1);
    for (std::size_t i = 0; i < t.size(); ++i) {
        row[0] = i + 1;
        for (std::size_t j = 0; j < n.size(); ++j) {
            const std::size_t substitution = above[j] + (t[i] == n[j] ? 0 : 1);
            row[j + 1] = std::min({row[j] + 1, above[j + 1] + 1, substitution});
        }
        // The finished row becomes `above`, which is why the result is read from there. With an
        // empty `t` the loop never runs and the first row already holds the answer, n.size().
        std::swap(above, row);
    }
    return above[n.size()];
}

double similarity_of(const std::u32string& t, const std::u32string& n)
{
    const std::size_t longer = std::max(t.size(), n.size());
    if (longer == 0) {
        return 1.0;
    }
    return 1.0 - static_cast<double>(levenshtein(t, n)) / static_cast<double>(longer);
}

} // namespace

double title_similarity(std::string_view a, std::string_view b)
{
    return similarity_of(code_points(a), code_points(b));
}

void Setlist::add_track(const std::string& title, double offset)
{
    if (std::find(titles_.begin(), titles_.end(), title) != titles_.end()) {
        const std::string message = "Track " + title + " already in setlist, skipping add";
        std::fwrite(message.data(), 1, message.size(), stdout);
        return;
    }
    titles_.push_back(title);
    offsets_.push_back(offset);
}

void Setlist::remove_track(std::string_view title)
{
    const auto found = std::find(titles_.begin(), titles_.end(), title);
    if (found == titles_.end()) {
        return;
    }
    const auto index = found - titles_.begin();
    titles_.erase(found);
    // The two lists can be edited separately through their accessors, so a title may have no
    // offset at its index.
    if (static_cast<std::size_t>(index) < offsets_.size()) {
        offsets_.erase(offsets_.begin() + index);
    }
}

Setlist::Match Setlist::find_track_offset(std::string_view title) const
{
    // Entries beyond the shorter list have no partner and are not looked at.
    const std::size_t count = std::min(titles_.size(), offsets_.size());
    if (!fuzzy_matching) {
        for (std::size_t i = 0; i < count; ++i) {
            if (titles_[i] == title) {
                return Match{false, offsets_[i]};
            }
        }
        return Match{};
    }
    const std::string n = normalize_for_matching(title);
    std::u32string n_points;
    code_points_into(n, n_points);
    const double threshold = static_cast<double>(fuzzy_threshold);
    // Reused for every entry: a miss over a long setlist allocates nothing per entry.
    std::u32string t_points;
    std::vector<std::size_t> row;
    for (std::size_t i = 0; i < count; ++i) {
        // Tested per entry, within the same walk as the fuzzy tests: an earlier entry that matches
        // loosely wins over a later one that matches exactly.
        if (titles_[i] == title) {
            return Match{false, offsets_[i]};
        }
        const std::string t = normalize_for_matching(titles_[i]);
        bool matched = false;
        // An empty text is contained in every other, so without this case a title that normalises
        // to nothing would match the first entry. Two such titles do match each other.
        if (t.empty() || n.empty()) {
            matched = t.empty() && n.empty();
        } else if (t.find(n) != std::string::npos || n.find(t) != std::string::npos) {
            // Containment counts whatever the threshold is, and it spares the distance
            // computation.
            matched = true;
        } else {
            code_points_into(t, t_points);
            // Lengths are in code points, so an accented letter weighs one character and not its
            // two or more bytes.
            const auto limit = distance_limit(std::max(t_points.size(), n_points.size()), threshold);
            matched = limit && within_distance(t_points, n_points, *limit, row);
        }
        if (matched) {
            return Match{true, offsets_[i]};
        }
    }
    return Match{};
}

void Setlist::replace_entries(std::vector<std::string> titles, std::vector<double> offsets)
{
    titles_ = std::move(titles);
    offsets_ = std::move(offsets);
}

void Setlist::clear()
{
    titles_.clear();
    offsets_.clear();
}

} // namespace qm::project
