// The setlist: titles with their start offsets, shared by the controller and the project files.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qm::project {

// Titles with their start offsets at the same index. Thread-safe: no (callers hold SharedSetlist's lock).
class Setlist
{
  public:
    struct Match
    {
        bool fuzzy = false;
        double offset = 0.0;
    };
    // Skips, with an INFO line, a title already present.
    void add_track(const std::string& title, double offset);
    // Exact title only until fuzzy matching lands; (false, 0) when absent.
    Match find_track_offset(std::string_view title) const;
    const std::vector<std::string>& titles() const { return titles_; }
    const std::vector<double>& offsets() const { return offsets_; }

  private:
    std::vector<std::string> titles_;
    std::vector<double> offsets_;
};

struct SharedSetlist
{
    std::mutex mutex;
    Setlist manager;
};

} // namespace qm::project
