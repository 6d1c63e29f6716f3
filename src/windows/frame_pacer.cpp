// The frame pacer: holds update requests of windows that drew since the last refresh tick.
#include "windows/frame_pacer.hpp"

#include <QEvent>

#include <algorithm>
#include <utility>

namespace qm::windows {

FramePacer::FramePacer(QObject* parent, std::function<void()> wake) : QObject(parent), wake_(std::move(wake))
{
}

void FramePacer::add(QQuickWindow* window)
{
    if (window == nullptr || find(window) != nullptr) {
        return;
    }
    windows_.push_back(Paced{window});
    window->installEventFilter(this);
    // Every frame synchronises its scene, whatever asked for it: an update request, an expose, a grab.
    QObject::connect(
        window, &QQuickWindow::beforeSynchronizing, this,
        [this, window] {
            if (Paced* paced = find(window)) {
                paced->drew = true;
            }
        },
        Qt::DirectConnection);
}

bool FramePacer::tick()
{
    std::erase_if(windows_, [](const Paced& paced) { return paced.window.isNull(); });
    bool asked = false;
    for (Paced& paced : windows_) {
        paced.drew = false;
        if (paced.waiting) {
            paced.waiting = false;
            // Marks the scene for a new frame and asks the window system for the request again.
            paced.window->update();
            asked = true;
        }
    }
    return asked;
}

bool FramePacer::holding() const
{
    return std::any_of(windows_.begin(), windows_.end(), [](const Paced& paced) { return paced.waiting; });
}

bool FramePacer::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::UpdateRequest) {
        return false;
    }
    Paced* paced = find(watched);
    if (paced == nullptr || !paced->drew) {
        return false;
    }
    const bool first = !holding();
    paced->waiting = true;
    if (first && wake_) {
        wake_();
    }
    return true;
}

FramePacer::Paced* FramePacer::find(const QObject* window)
{
    const auto found = std::find_if(windows_.begin(), windows_.end(),
                                    [window](const Paced& paced) { return paced.window.data() == window; });
    return found == windows_.end() ? nullptr : &*found;
}

} // namespace qm::windows
