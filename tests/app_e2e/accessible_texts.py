"""The texts a running program shows, as its windows expose them on the accessibility bus.

  accessible_texts.py APP TEXT   prints "x y width height" (screen pixels) of every showing accessible named
                                 TEXT in APP's windows, one a line, in tree order; exit status 1 when none
  accessible_texts.py APP        prints every showing accessible's role, name, box and, for an editable one, its
                                 text (for a failure's message)
"""

import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

MAX_DEPTH = 64


def showing(node):
    try:
        return node.get_state_set().contains(Atspi.StateType.SHOWING)
    except GLib.Error:
        return False


def typed(node):
    """The text an editable accessible holds; None for any other."""
    try:
        if not node.get_state_set().contains(Atspi.StateType.EDITABLE):
            return None
        return Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))
    except (GLib.Error, NotImplementedError, TypeError):
        return None


def walk(node, out, depth=0):
    """Every showing accessible under `node` as (role name, name, (x, y, width, height), typed text)."""
    if depth > MAX_DEPTH:
        return
    try:
        name = node.get_name() or ""
        role = node.get_role_name() or ""
        count = node.get_child_count()
        box = node.get_extents(Atspi.CoordType.SCREEN)
    except GLib.Error:
        return
    if depth > 0 and showing(node):
        out.append((role, name, (box.x, box.y, box.width, box.height), typed(node)))
    for i in range(count):
        child = node.get_child_at_index(i)
        if child is not None:
            walk(child, out, depth + 1)


def application_nodes(app_name):
    out = []
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == app_name:
            walk(app, out)
    return out


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    nodes = application_nodes(argv[1])
    if len(argv) == 2:
        for role, name, box, text in nodes:
            print(f"{role}\t{name!r}\t{box}" + ("" if text is None else f"\ttext {text!r}"))
        return 0
    found = [box for _, name, box, _ in nodes if name == argv[2] and box[2] > 0 and box[3] > 0]
    for x, y, width, height in found:
        print(x, y, width, height)
    return 0 if found else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
