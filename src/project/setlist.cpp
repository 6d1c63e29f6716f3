// The setlist's additions, removals and the fuzzy track look-up.
#include "project/setlist.hpp"

#include "util/text.hpp"

#include <algorithm>
#include <cstdio>
#include <numeric>

namespace qm::project {

namespace {

// Code points of valid UTF-8 (normalised text holds nothing else).
std::u32string code_points(std::string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t value = length == 1   ? lead
                         : length == 2 ? lead & 0x1F
                         : length == 3 ? lead & 0x0F
                                       : lead & 0x07;
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
            value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        out.push_back(value);
        i += length;
    }
    return out;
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
    if (static_cast<std::size_t>(index) < offsets_.size()) {
        offsets_.erase(offsets_.begin() + index);
    }
}

Setlist::Match Setlist::find_track_offset(std::string_view title) const
{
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
    const std::u32string n_points = code_points(n);
    const double threshold = static_cast<double>(fuzzy_threshold);
    for (std::size_t i = 0; i < count; ++i) {
        if (titles_[i] == title) {
            return Match{false, offsets_[i]};
        }
        const std::string t = normalize_for_matching(titles_[i]);
        bool matched = false;
        if (t.empty() || n.empty()) {
            matched = t.empty() && n.empty();
        } else if (t.find(n) != std::string::npos || n.find(t) != std::string::npos) {
            matched = true;
        } else {
            matched = similarity_of(code_points(t), n_points) >= threshold;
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
