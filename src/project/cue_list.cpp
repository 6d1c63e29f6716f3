// The cue list's edits, its total-order sort and its walks.
#include "project/cue_list.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <limits>
#include <mutex>

namespace qm::project {

namespace {

// The IEEE 754 total order as a signed integer: negative values have all bits but the sign flipped.
std::int64_t total_order_key(double value)
{
    // The raw bits of negative doubles grow with magnitude, so they would sort backwards; flipping
    // all but the sign reverses them. For example, -0.0 is the sign bit alone and becomes -1, just
    // below +0.0, which stays 0.
    const auto bits = std::bit_cast<std::int64_t>(value);
    return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

} // namespace

bool time_before(double a, double b)
{
    // A plain < is no valid sort order once a NaN is present; this comparison gives every bit
    // pattern a fixed place.
    return total_order_key(a) < total_order_key(b);
}

const std::vector<Cue>* CueList::cues_for_track(std::string_view title) const
{
    const auto found = cues_by_track_.find(title);
    return found == cues_by_track_.end() ? nullptr : &found->second;
}

// The one place that adds a title, so the map and the arrival order gain it together and a title
// is listed once.
std::vector<Cue>& CueList::track(const std::string& title)
{
    auto [found, inserted] = cues_by_track_.try_emplace(title);
    if (inserted) {
        track_order_.push_back(title);
    }
    return found->second;
}

namespace {

// With two cues of id 7 and keys 12 and 15, key 0 matches both and a search takes the first, key
// 15 matches the second alone, and key 99 matches neither.
bool names(const Cue& cue, std::uint32_t id, std::uint64_t key)
{
    return cue.id == id && (key == 0 || cue.key == key);
}

} // namespace

std::uint64_t new_cue_key()
{
    // Starts at 1 because 0 means "no key given". Relaxed order is enough: the keys need only be
    // unique and order no other memory.
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

// The pointer leads into the track's vector, so adding, removing or sorting cues there can
// invalidate it or make it show another cue.
Cue* CueList::find_cue(std::string_view title, std::uint32_t id, std::uint64_t key)
{
    const auto found = cues_by_track_.find(title);
    if (found == cues_by_track_.end()) {
        return nullptr;
    }
    auto& cues = found->second;
    const auto cue = std::find_if(cues.begin(), cues.end(), [&](const Cue& c) { return names(c, id, key); });
    return cue == cues.end() ? nullptr : &*cue;
}

const Cue* CueList::find_cue(std::string_view title, std::uint32_t id, std::uint64_t key) const
{
    // The cast selects the non-const overload, which only searches; without it this function would
    // call itself forever.
    return const_cast<CueList*>(this)->find_cue(title, id, key);
}

std::uint32_t CueList::add_cue(const std::string& title, double time, double beatgrid)
{
    const std::uint32_t id = next_cue_id_;
    track(title).push_back(Cue{std::string(), time, beatgrid, id, false, new_cue_key()});
    // The new cue sits last and the sort is stable, so adding 1.0 to times 1.0 and 2.0 puts it
    // second.
    sort_track_cues(title);
    ++next_cue_id_;
    return id;
}

void CueList::remove_cue(std::string_view title, std::uint32_t id, std::uint64_t key)
{
    const auto found = cues_by_track_.find(title);
    if (found == cues_by_track_.end()) {
        return;
    }
    auto& cues = found->second;
    const auto cue = std::find_if(cues.begin(), cues.end(), [&](const Cue& c) { return names(c, id, key); });
    if (cue != cues.end()) {
        // The title stays listed even when its last cue goes, so cues_for_track then gives an
        // empty vector, not null. The order needs no new sort.
        cues.erase(cue);
    }
}

void CueList::set_cue_label(std::string_view title, std::uint32_t id, std::string label, std::uint64_t key)
{
    if (Cue* cue = find_cue(title, id, key)) {
        cue->label = std::move(label);
    }
}

void CueList::set_cue_time(std::string_view title, std::uint32_t id, double time, std::uint64_t key)
{
    if (Cue* cue = find_cue(title, id, key)) {
        cue->time = time;
    }
    // The sort may move the cue, so the pointer found above must not be used past this point.
    sort_track_cues(title);
}

void CueList::set_cue_beatgrid(std::string_view title, std::uint32_t id, double beatgrid, std::uint64_t key)
{
    if (Cue* cue = find_cue(title, id, key)) {
        cue->beatgrid = beatgrid;
    }
}

void CueList::set_cue_beat_sync(std::string_view title, std::uint32_t id, bool beat_sync, std::uint64_t key)
{
    if (Cue* cue = find_cue(title, id, key)) {
        cue->beat_sync = beat_sync;
    }
}

void CueList::sort_track_cues(std::string_view title)
{
    const auto found = cues_by_track_.find(title);
    if (found != cues_by_track_.end()) {
        std::stable_sort(found->second.begin(), found->second.end(),
                         [](const Cue& a, const Cue& b) { return time_before(a.time, b.time); });
    }
}

void CueList::clear()
{
    track_order_.clear();
    cues_by_track_.clear();
    // The key counter is left alone, so cues added later still get keys not used before.
    next_cue_id_ = 0;
}

void CueList::append_loaded(const std::string& title, Cue cue)
{
    // Replaces whatever key the caller's cue carried, so a copied cue never shares its identity
    // with the source.
    cue.key = new_cue_key();
    track(title).push_back(std::move(cue));
}

void CueList::finish_load()
{
    // Counted in 64 bits so that adding one to the largest id cannot wrap inside the loop. Ids 3,
    // 9 and 4 give 10; the former next id plays no part.
    std::uint64_t next = 0;
    for (const auto& title : track_order_) {
        sort_track_cues(title);
        for (const Cue& cue : cues_by_track_.at(title)) {
            next = std::max<std::uint64_t>(next, std::uint64_t{cue.id} + 1);
        }
    }
    // An id of 4294967295 leaves nothing past it; the counter wraps as adding past it would.
    next_cue_id_ = static_cast<std::uint32_t>(next);
}

std::vector<std::uint32_t> CueList::cue_ids() const
{
    std::vector<std::uint32_t> ids;
    for_each_track([&](const std::string&, const std::vector<Cue>& cues) {
        for (const Cue& cue : cues) {
            ids.push_back(cue.id);
        }
    });
    return ids;
}

void CueList::set_cues(const std::string& title, std::vector<Cue> cues)
{
    for (Cue& cue : cues) {
        next_cue_id_ = std::max(next_cue_id_, cue.id + 1);
        cue.key = new_cue_key();
    }
    track(title) = std::move(cues);
}

// Takes the write lock itself, so the caller must not already hold the mutex, which is not
// recursive.
void SharedCueList::set_cues(const std::string& title, std::vector<Cue> cues)
{
    std::unique_lock guard(mutex);
    manager.set_cues(title, std::move(cues));
}

} // namespace qm::project
