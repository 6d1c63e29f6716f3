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


def main_window(app_name=APP_NAME, title=MAIN_WINDOW_TITLE):
    """The accessible main window of the running program, or None while it has not registered."""
    return app_window(title, app_name)


def app_window(title, app_name=APP_NAME):
    """The accessible window of the running program with this title, or None."""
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


def label_nodes(node, out=None, depth=0):
    """Every label under the node as (text, accessible), in tree order."""
    out = [] if out is None else out
    if depth > 64:
        return out
    try:
        name = node.get_name()
        count = node.get_child_count()
    except GLib.Error:
        return out
    if name and node.get_role() == Atspi.Role.LABEL:
        out.append((name, node))
    for i in range(count):
        child = node.get_child_at_index(i)
        if child is not None:
            label_nodes(child, out, depth + 1)
    return out


def extents(node):
    """(x, y, width, height) of an accessible on the screen."""
    box = node.get_extents(Atspi.CoordType.SCREEN)
    return box.x, box.y, box.width, box.height


def big_clock(window):
    """The main window's big clock: the tallest timecode text."""
    clocks = [(extents(node)[3], node) for text, node in label_nodes(window) if TIME_TEXT.match(text)]
    return max(clocks, key=lambda c: c[0])[1] if clocks else None


def deck_nodes(window):
    """The deck panels' (title, timecode) accessibles in the order shown, found as deck_rows finds the
    texts: read them again with get_name() without walking the window once more."""
    labels = label_nodes(window)
    return [(labels[i - 1][1], labels[i + 1][1]) for i, (text, _) in enumerate(labels)
            if BPM_TEXT.match(text) and 0 < i < len(labels) - 1 and TIME_TEXT.match(labels[i + 1][0])]


def main_window_labels(window):
    # Qt exposes each Text item of a window as a label; layout items in between are left out.
    return [text for text, _ in label_nodes(window)]


def deck_rows(labels):
    """The deck panels in the order shown: each BPM text sits between its deck's title and timecode."""
    rows = []
    for i, text in enumerate(labels):
        if BPM_TEXT.match(text) and 0 < i < len(labels) - 1 and TIME_TEXT.match(labels[i + 1]):
            rows.append(DeckRow(labels[i - 1], text, labels[i + 1]))
    return rows


def window_extents(window):
    """(x, y, width, height) of the window on the screen."""
    return extents(window)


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
