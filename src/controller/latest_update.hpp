// One UI update of one kind, coalesced: the newest value wins and at most one closure waits on the
// UI loop, however fast the values come.
#pragma once

#include "util/result.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace qm::controller {

// Thread-safe: post() from any thread; `apply` runs on the poster's thread (the UI thread), with the
// newest value posted before it ran. A value posted while a closure waits replaces the waiting value.
template <typename T> class LatestUpdate
{
  public:
    using Poster = std::function<Result<void>(std::function<void()>)>;

    LatestUpdate() : state_(std::make_shared<State>()) {}

    template <typename Apply> Result<void> post(const Poster& poster, T value, Apply apply)
    {
        {
            std::lock_guard lock(state_->mutex);
            state_->latest = std::move(value);
            if (state_->queued) {
                return {};
            }
            state_->queued = true;
        }
        if (!poster) {
            clear();
            return make_error("no event loop");
        }
        auto posted = poster([state = state_, apply = std::move(apply)]() mutable {
            std::optional<T> newest;
            {
                std::lock_guard lock(state->mutex);
                newest.swap(state->latest);
                state->queued = false;
            }
            if (newest) {
                apply(std::move(*newest));
            }
        });
        if (!posted) {
            clear();
        }
        return posted;
    }

  private:
    struct State
    {
        std::mutex mutex;
        std::optional<T> latest;
        bool queued = false;
    };

    void clear()
    {
        std::lock_guard lock(state_->mutex);
        state_->latest.reset();
        state_->queued = false;
    }

    std::shared_ptr<State> state_;
};

} // namespace qm::controller
