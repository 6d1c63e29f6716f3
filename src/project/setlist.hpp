// The setlist: titles with their start offsets, shared by the controller and the project files.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qm::project {

// Titles with their start offsets at the same index, in setlist order. Equal titles may arise from
// edits in place; every operation then takes the first. Thread-safe: no (callers hold SharedSetlist's
// lock).
class Setlist
{
  public:
    struct Match
    {
        bool fuzzy = false;
        double offset = 0.0;
    };
    // Skips a title already present byte for byte, saying so on standard output.
    void add_track(const std::string& title, double offset);
    // Removes the first entry of exactly that title.
    void remove_track(std::string_view title);
    // The offset of the first entry that matches, exactly or (when fuzzy matching is on) after
    // normalisation by containment or similarity; (false, 0) when none does.
    Match find_track_offset(std::string_view title) const;
    // Replaces the entries; the matching settings stay.
    void replace_entries(std::vector<std::string> titles, std::vector<double> offsets);
    void clear();

    const std::vector<std::string>& titles() const { return titles_; }
    const std::vector<double>& offsets() const { return offsets_; }
    // The window's edits in place and its sort.
    std::vector<std::string>& titles() { return titles_; }
    std::vector<double>& offsets() { return offsets_; }

    bool fuzzy_matching = true;
    float fuzzy_threshold = 0.8f;

  private:
    std::vector<std::string> titles_;
    std::vector<double> offsets_;
};

// Levenshtein similarity of two texts over their code points: 1 - distance / longer length.
// Thread-safe: yes.
double title_similarity(std::string_view a, std::string_view b);

struct SharedSetlist
{
    std::mutex mutex;
    Setlist manager;
};

} // namespace qm::project
