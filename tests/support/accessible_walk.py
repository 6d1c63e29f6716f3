"""What the tests that drive the program through its accessibility tree share: a bounded wait for a
condition and the walk over every node below a window."""

import time

LIMIT_SECONDS = 60  # for each step to show; a loaded machine takes its time


def wait_until(predicate, limit_seconds=LIMIT_SECONDS, poll_seconds=0.2):
    """The predicate's first true value within the limit, else its value at the end."""
    deadline = time.monotonic() + limit_seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(poll_seconds)
    return predicate()


def nodes(node, out=None, depth=0):
    """Every accessible under the node, itself included, in tree order."""
    out = [] if out is None else out
    if depth > 64 or node is None:
        return out
    out.append(node)
    try:
        count = node.get_child_count()
    except Exception:  # noqa: BLE001 - a node gone while walking
        return out
    for i in range(count):
        nodes(node.get_child_at_index(i), out, depth + 1)
    return out
