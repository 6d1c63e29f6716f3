// Holds every window's frames to the display refresh: a window draws at most once between two refresh
// ticks, and what asks it for another frame in between waits for the next tick.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>

#include <functional>
#include <vector>

namespace qm::windows {

// Qt Quick asks for a window's frame through an update request, which the window system delivers a few
// milliseconds later. The pacer lets a window's request through when the window has not drawn since the
// last tick, and holds it otherwise until the next tick, when the window asks again. So a window whose
// frames ask for the next one (a waveform still easing, a picture handed to the scene in the frame
// itself) draws once a tick instead of back to back, and a window that nothing asks to draw draws
// nothing. Frames Qt draws on its own (a window shown, exposed or resized) count as drawn; Qt draws no
// hidden window, whatever asks. Thread-safe: no (UI thread; the basic render loop, which draws on the
// UI thread).
class FramePacer final : public QObject
{
  public:
    // `wake`: called once when a request is held while none was held, so that a refresh that ticks
    // slowly while nothing changes can hurry up; none given: nothing is called.
    explicit FramePacer(QObject* parent = nullptr, std::function<void()> wake = {});

    // Paces `window` from now on; a window gone is forgotten.
    void add(QQuickWindow* window);
    // The refresh tick: the windows whose request was held ask again now. True when one did.
    bool tick();
    // Requests held since the last tick.
    bool holding() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Paced
    {
        QPointer<QQuickWindow> window;
        bool drew = false;    // a frame since the last tick
        bool waiting = false; // a request held for the next tick
    };
    Paced* find(const QObject* window);

    std::vector<Paced> windows_;
    std::function<void()> wake_;
};

} // namespace qm::windows
