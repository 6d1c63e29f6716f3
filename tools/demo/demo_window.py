"""What the demo should show, and what the running program's main window shows (read via accessibility)."""

import os
import re
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

APP_NAME = "quillmarsh"
MAIN_WINDOW_TITLE = "Quillmarsh Viewer Pro"
BPM_TEXT = re.compile(r"^(\d+\.\d\d|--\.--) BPM$")
TIME_TEXT = re.compile(r"^\d\d:\d\d:\d\d:\d\d$")
DEMO_DECKS = 4


def simulated_decks(decks=DEMO_DECKS):
    """(title, BPM text) of the tracks the feed simulator plays first on decks 1 to `decks` with its
    default seed and tempo, as run-demo starts it."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "feed-sim"))
    from feedsim import tracks  # noqa: E402 (the simulator's own generator, not a copy of its rules)

    played = (tracks.make_track(1, deck, 0, 124.0) for deck in range(1, decks + 1))
    return [(track.title, f"{track.bpm:.2f} BPM") for track in played]


class DeckRow:
    """One deck panel's title, BPM text and timecode text, as shown."""

    def __init__(self, title, bpm, time_text):
        self.title = title
        self.bpm = bpm
        self.time = time_text

    def __repr__(self):
        return f"DeckRow({self.title!r}, {self.bpm!r}, {self.time!r})"


def _labels(node, out, depth=0):
    # Qt exposes each Text item of a window as a label; layout items in between are left out.
    if depth > 64:
        return
    try:
        name = node.get_name()
        count = node.get_child_count()
    except GLib.Error:
        return  # the item went away while it was read
    if name and node.get_role() == Atspi.Role.LABEL:
        out.append(name)
    for i in range(count):
        child = node.get_child_at_index(i)
        if child is not None:
            _labels(child, out, depth + 1)


def main_window(app_name=APP_NAME, title=MAIN_WINDOW_TITLE):
    """The accessible main window of the running program, or None while it has not registered."""
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None or app.get_name() != app_name:
            continue
        for k in range(app.get_child_count()):
            window = app.get_child_at_index(k)
            if window is not None and window.get_name() == title:
                return window
    return None


def main_window_labels(window):
    labels = []
    _labels(window, labels)
    return labels


def deck_rows(labels):
    """The deck panels in the order shown: each BPM text sits between its deck's title and timecode."""
    rows = []
    for i, text in enumerate(labels):
        if BPM_TEXT.match(text) and 0 < i < len(labels) - 1 and TIME_TEXT.match(labels[i + 1]):
            rows.append(DeckRow(labels[i - 1], text, labels[i + 1]))
    return rows


def window_extents(window):
    """(x, y, width, height) of the window on the screen."""
    box = window.get_extents(Atspi.CoordType.SCREEN)
    return box.x, box.y, box.width, box.height


def wait_for_live_decks(expected, limit_seconds, poll_seconds=0.25):
    """Waits until the main window shows, for every (title, bpm text) of `expected` in deck order, that
    title and BPM with a timecode that has moved since it was first seen. Returns (window, rows, ok):
    the window (None when it never appeared), the last rows read and whether all decks are live."""
    first_times = {}
    moved = set()
    window = None
    rows = []
    deadline = time.monotonic() + limit_seconds
    while time.monotonic() < deadline:
        window = window or main_window()
        if window is not None:
            rows = deck_rows(main_window_labels(window))
            for k, (title, bpm) in enumerate(expected):
                if k < len(rows) and rows[k].title == title and rows[k].bpm == bpm:
                    first_times.setdefault(k, rows[k].time)
                    if rows[k].time != first_times[k]:
                        moved.add(k)
            if len(moved) == len(expected):
                return window, rows, True
        time.sleep(poll_seconds)
    return window, rows, False
