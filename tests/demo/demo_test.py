"""The demo as a new user starts it (tools/demo/run-demo): what it shows, what it leaves, how it ends."""

import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE_DIR = os.environ["QM_SOURCE_DIR"]
PROGRAM = os.environ["QM_PROGRAM"]
RUN_DEMO = os.path.join(SOURCE_DIR, "tools", "demo", "run-demo")
FEED_SIM = os.path.join(SOURCE_DIR, "tools", "feed-sim", "feed-sim")
sys.path.insert(0, os.path.join(SOURCE_DIR, "tools", "demo"))

try:
    import demo_window
except (ImportError, ValueError) as error:  # no python3-gi or no Atspi typelib
    demo_window = None
    ATSPI_MISSING = str(error)

SHOW_LIMIT_SECONDS = 30
START_LIMIT_SECONDS = 30
STOP_LIMIT_SECONDS = 40  # run-demo gives the program 30 s to shut down before killing it


def session_members(session):
    """Live processes (not zombies) of a session: pid -> command name."""
    members = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.find("(") + 1:stat.rfind(")")]
        fields = stat[stat.rfind(")") + 2:].split()
        if int(fields[3]) == session and fields[0] != "Z":
            members[int(entry)] = name
    return members


def wait_until(predicate, limit_seconds, poll_seconds=0.1):
    deadline = time.monotonic() + limit_seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(poll_seconds)
    return predicate()


def tree_snapshot(top):
    """Every file and folder under `top`: relative path -> (bytes, mtime in ns), None for folders."""
    snapshot = {}
    for folder, dirs, files in os.walk(top):
        for d in dirs:
            snapshot[os.path.relpath(os.path.join(folder, d), top)] = None
        for name in files:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                snapshot[os.path.relpath(path, top)] = (f.read(), os.stat(path).st_mtime_ns)
    return snapshot


class Demo:
    """One run of run-demo in a session of its own, so whatever it starts can be found by session id."""

    def __init__(self, scratch, name, env, root=None):
        self.root = root or os.path.join(scratch, name)
        self.out_path = os.path.join(scratch, name + ".out")
        self.err_path = os.path.join(scratch, name + ".err")
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.process = subprocess.Popen(
                [RUN_DEMO, "--program", PROGRAM, "--feed-sim", FEED_SIM, "--root", self.root],
                env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err, start_new_session=True)

    @property
    def logs(self):
        return os.path.join(self.root, "QuillmarshViewerPro", "logs")

    def log_text(self):
        text = ""
        for path in sorted(glob.glob(os.path.join(self.logs, "quillmarsh.log*"))):
            with open(path, errors="replace") as f:
                text += f.read()
        return text

    def output(self):
        text = ""
        for path in (self.out_path, self.err_path):
            with open(path, errors="replace") as f:
                text += f"--- {os.path.basename(path)}\n{f.read()}"
        return text + "--- log\n" + self.log_text()

    def members(self):
        return session_members(self.process.pid)

    def program_pid(self):
        for pid in self.members():
            try:
                if os.path.realpath(f"/proc/{pid}/exe") == os.path.realpath(PROGRAM):
                    return pid
            except OSError:
                pass
        return None

    def wait_running(self):
        """Until the program runs its event loop and the simulator plays."""
        return wait_until(lambda: "Quillmarsh Viewer running" in self.log_text()
                          and "feed-sim" in " ".join(self.members().values()), START_LIMIT_SECONDS)

    def wait_exit(self, limit_seconds):
        try:
            return self.process.wait(limit_seconds)
        except subprocess.TimeoutExpired:
            return None

    def kill_all(self):
        """Test clean-up after a failure: everything in the session, by pid."""
        for pid in self.members():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.wait_exit(5)


@unittest.skipIf(demo_window is None, f"cannot read window texts: {globals().get('ATSPI_MISSING')}")
class DemoTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="qm-demo-")
        self.demos = []
        # The user's own configuration, in both places the program may look for it.
        self.home = os.path.join(self.scratch, "home")
        self.xdg = os.path.join(self.scratch, "xdg")
        for folder in (os.path.join(self.home, ".config", "QuillmarshViewerPro"),
                       os.path.join(self.xdg, "QuillmarshViewerPro")):
            os.makedirs(folder)
            for name, text in (("settings.json", '{"port": 4123}'), ("project.ods", "the user's project"),
                               ("state.json", '{"sources": [0, 0, 0, 0]}')):
                path = os.path.join(folder, name)
                with open(path, "w") as f:
                    f.write(text)
                # An old time: a rewrite with the same bytes still shows.
                os.utime(path, ns=(1_000_000_000_000_000_000, 1_000_000_000_000_000_000))
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QUILLMARSH_BIND")}
        self.env.update(HOME=self.home, XDG_CONFIG_HOME=self.xdg, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")

    def tearDown(self):
        for demo in self.demos:
            if demo.process.poll() is None or demo.members():
                demo.kill_all()
        shutil.rmtree(self.scratch, ignore_errors=True)

    def start(self, name, env=None, root=None):
        demo = Demo(self.scratch, name, dict(self.env, **(env or {})), root)
        self.demos.append(demo)
        return demo

    def assert_stops_cleanly(self, demo):
        status = demo.wait_exit(STOP_LIMIT_SECONDS)
        self.assertIsNotNone(status, "run-demo did not end\n" + demo.output())
        self.assertTrue(wait_until(lambda: not demo.members(), 0),
                        f"left behind: {demo.members()}\n{demo.output()}")
        self.assertIn("Shutting down", demo.log_text(), "the program did not shut down normally")

    def test_every_deck_plays_at_once_the_users_configuration_stays_and_a_second_start_says_why_not(self):
        # Only configuration: Qt and the fonts may keep caches in the home folder.
        before = {top: tree_snapshot(top) for top in (os.path.join(self.home, ".config"), self.xdg)}
        demo = self.start("demo")
        expected = demo_window.simulated_decks()
        window, rows, live = demo_window.wait_for_live_decks(expected, SHOW_LIMIT_SECONDS)
        self.assertIsNotNone(window, "the main window never showed\n" + demo.output())
        self.assertTrue(live, f"shown: {rows}\nexpected: {expected}\n{demo.output()}")

        second = self.start("second")
        self.assertEqual(second.wait_exit(20), 1, second.output())
        with open(second.err_path) as f:
            message = f.read()
        self.assertIn("UDP port 3650", message)
        self.assertIn("already running", message)
        self.assertFalse(second.members())
        self.assertIsNone(demo.process.poll(), "the first demo ended\n" + demo.output())

        demo.process.send_signal(signal.SIGTERM)
        self.assert_stops_cleanly(demo)
        self.assertEqual(demo.process.returncode, 0, demo.output())
        for top, snapshot in before.items():
            self.assertEqual(tree_snapshot(top), snapshot, f"{top} changed")

    def test_the_users_own_configuration_root_is_refused(self):
        # (case, environment changes, root given to run-demo)
        for name, env, root in (("XDG_CONFIG_HOME", {}, self.xdg),
                                ("HOME", {"XDG_CONFIG_HOME": ""}, os.path.join(self.home, ".config")),
                                ("not-yet-made", {"XDG_CONFIG_HOME": os.path.join(self.scratch, "new")},
                                 os.path.join(self.scratch, "new", ".", ""))):
            with self.subTest(name):
                before = {top: tree_snapshot(top) for top in (self.home, self.xdg)}
                demo = self.start("refused-" + name, env, root)
                self.assertEqual(demo.wait_exit(20), 2, demo.output())
                with open(demo.err_path) as f:
                    self.assertIn("your own configuration root", f.read())
                self.assertEqual({top: tree_snapshot(top) for top in (self.home, self.xdg)}, before)
                self.assertFalse(os.path.exists(os.path.join(self.scratch, "new")))

    def test_every_way_of_ending_leaves_nothing_running(self):
        # (case, signal, sent to the program itself rather than to run-demo)
        for name, signum, to_program in (("SIGINT", signal.SIGINT, False), ("SIGHUP", signal.SIGHUP, False),
                                         # As when its window is closed: the program ends on its own.
                                         ("program-ends", signal.SIGTERM, True)):
            with self.subTest(name):
                demo = self.start("demo-" + name)
                self.assertTrue(demo.wait_running(), demo.output())
                program = demo.program_pid()
                self.assertIsNotNone(program)
                os.kill(program if to_program else demo.process.pid, signum)
                self.assert_stops_cleanly(demo)

if __name__ == "__main__":
    unittest.main()
