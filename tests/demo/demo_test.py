"""The demo as a new user starts it (tools/demo/run-demo): what it shows, what it leaves, how it ends."""

import glob
import os
import re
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
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "support"))
import private_display  # noqa: E402

try:
    import demo_window
except (ImportError, ValueError) as error:  # no python3-gi or no Atspi typelib
    demo_window = None
    ATSPI_MISSING = str(error)
try:
    from PIL import Image, ImageFilter, ImageGrab
except ImportError:
    ImageGrab = None
SCREEN_TOOLS_MISSING = [tool for tool in ("Xvfb", "xdotool", "tesseract") if shutil.which(tool) is None]

SHOW_LIMIT_SECONDS = 30
HAND_OVER_LIMIT_SECONDS = 75  # the simulator hands the live deck on 28 s into every 32 s, counted from its start
FRAME_RATE = 30.0  # the demo's settings: FrameRate30
# The second hot cue pressed: the last 16 bars of the track, so the deck loads its next track within
# the run and the log covers a track change as well.
HOT_CUE = 8
LOG_PROBLEM = re.compile(r"^\S+\s+(ERROR|WARN)\b", re.MULTILINE)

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


def seconds_of(timecode):
    hours, minutes, seconds, frames = (int(part) for part in timecode.split(":"))
    return hours * 3600 + minutes * 60 + seconds + frames / FRAME_RATE


def shown_as(read, timecode):
    """Whether tesseract's reading of the seven-segment clock shows the timecode's hours, minutes and
    seconds. It does not see the ones of this face (a narrow pair of bars at the right of a wide cell),
    or takes one for a colon: both are left out of the comparison."""
    expected = "".join(timecode.split(":")[:3]).replace("1", "")
    digits = read.replace(":", "").replace("1", "")
    return digits.startswith(expected) and len(digits) <= len(expected) + 2


def log_problems(text):
    return [line for line in text.splitlines() if LOG_PROBLEM.match(line)]


class Display(private_display.Display):
    """The private X server (run-demo then needs no xvfb-run), with xdotool and the screen's text."""

    def click(self, node):
        x, y, width, height = demo_window.extents(node)
        subprocess.run(["xdotool", "mousemove", str(x + width // 2), str(y + height // 2), "click", "1"],
                       env=dict(os.environ, DISPLAY=self.name), check=True, timeout=10)

    def move_window(self, title, x, y):
        subprocess.run(["xdotool", "search", "--sync", "--name", f"^{title}$", "windowmove", str(x), str(y)],
                       env=dict(os.environ, DISPLAY=self.name), check=True, timeout=10)

    def read_text(self, node, scratch):
        """The node's text as tesseract reads it from the screen: light text on the dark window."""
        x, y, width, height = demo_window.extents(node)
        image = ImageGrab.grab(bbox=(x, y, x + width, y + height), xdisplay=self.name).convert("L")
        # A slight blur joins the segments of the seven-segment digits; then dark on white, with digits
        # about 50 px high, where tesseract reads this face best.
        image = image.filter(ImageFilter.GaussianBlur(height / 57)).point(lambda v: 0 if v > 60 else 255)
        scale = 60 / max(1, height)
        image = image.resize((max(1, int(width * scale)), max(1, int(height * scale))), Image.LANCZOS)
        path = os.path.join(scratch, "clock.png")
        image.point(lambda v: 0 if v < 160 else 255).save(path)
        # One thread: tesseract's OpenMP workers spin for many seconds on a loaded machine.
        result = subprocess.run(["env", "OMP_THREAD_LIMIT=1", "tesseract", path, "stdout", "--psm", "8",
                                 "-c", "tessedit_char_whitelist=0123456789:"],
                                capture_output=True, text=True, timeout=60)
        return result.stdout.strip()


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

    def start_display(self):
        display = Display(self.scratch)
        self.addCleanup(display.stop)
        return display

    def audio_env(self):
        # As on a machine with a sound card: ALSA's default device takes the LTC and discards it.
        path = os.path.join(self.scratch, "asound.conf")
        with open(path, "w") as f:
            f.write("pcm.!default { type null }\n")
        return {"ALSA_CONFIG_PATH": path}

    @unittest.skipIf(SCREEN_TOOLS_MISSING, f"no virtual display: missing {SCREEN_TOOLS_MISSING}")
    def test_a_first_start_on_a_fresh_folder_logs_no_error_or_warning(self):
        display = self.start_display()
        fresh = os.path.join(self.scratch, "fresh")
        env = dict(self.env, DISPLAY=display.name, XDG_CONFIG_HOME=fresh, **self.audio_env())
        with open(os.path.join(self.scratch, "fresh.out"), "wb") as out:
            program = subprocess.Popen([PROGRAM], env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                                       start_new_session=True)
        self.addCleanup(lambda: program.poll() is None and program.kill())
        logs = os.path.join(fresh, "QuillmarshViewerPro", "logs")

        def log_text():
            text = ""
            for path in sorted(glob.glob(os.path.join(logs, "quillmarsh.log*"))):
                with open(path, errors="replace") as f:
                    text += f.read()
            return text

        self.assertTrue(wait_until(lambda: "Quillmarsh Viewer running" in log_text(), START_LIMIT_SECONDS),
                        log_text())
        program.send_signal(signal.SIGTERM)
        self.assertEqual(program.wait(STOP_LIMIT_SECONDS), 0, log_text())
        self.assertIn("Shutting down", log_text())
        self.assertEqual(log_problems(log_text()), [])
        self.assertNotIn("legacy storage", log_text())  # a fresh folder holds nothing of older versions
        # The web server's certificate is made at the first start, whether or not the server is on (it is
        # off by default): one INFO line, the key readable by its owner alone.
        folder = os.path.join(fresh, "QuillmarshViewerPro")
        certificate = os.path.join(folder, "webserver-cert.pem")
        self.assertEqual(log_text().count(
            f"INFO QuillmarshViewer3::cert: Generated self-signed TLS cert for web server at {certificate}"), 1,
            log_text())
        with open(certificate) as f:
            self.assertTrue(f.read().startswith("-----BEGIN CERTIFICATE-----\n"))
        self.assertEqual(os.stat(os.path.join(folder, "webserver-key.pem")).st_mode & 0o777, 0o600)
        self.assertNotIn("Started web server", log_text())

    @unittest.skipIf(SCREEN_TOOLS_MISSING or ImageGrab is None,
                     f"cannot read the screen: missing {SCREEN_TOOLS_MISSING or 'python3-pil'}")
    def test_the_clock_follows_the_live_deck_a_hot_cue_moves_it_and_the_log_stays_clean(self):
        # About 70 s: the live deck handed on twice (28 s and 60 s into the simulator's run), a hot cue
        # pressed in the Control window, and the track change it leads to.
        display = self.start_display()
        started = time.monotonic()
        demo = self.start("on-screen", dict(self.audio_env(), DISPLAY=display.name))
        window, rows, live = demo_window.wait_for_live_decks(demo_window.simulated_decks(), SHOW_LIMIT_SECONDS)
        self.assertTrue(live, f"shown: {rows}\n{demo.output()}")
        clock = demo_window.big_clock(window)
        decks = demo_window.deck_nodes(window)
        self.assertEqual(len(decks), 4)

        def live_deck():
            """The deck whose time the clock shows (0: none), read through the accessibility bus."""
            shown = seconds_of(clock.get_name())
            for number, (_, deck_time) in enumerate(decks, start=1):
                if abs(seconds_of(deck_time.get_name()) - shown) < 1.5:
                    return number
            return 0

        def screen_clock():
            """The clock as tesseract reads it from the screen, once it agrees with the program's own text
            of that moment. tesseract misreads some digits of this face (a 7 as a 9 or a 4 now and then):
            a few reads, a second or so apart, settle it."""
            reads = []
            for _ in range(6):
                before = clock.get_name()
                text = display.read_text(clock, self.scratch)
                after = clock.get_name()
                if shown_as(text, before) or shown_as(text, after):
                    return text
                reads.append(f"{text!r} while the clock said {before} and then {after}")
            self.fail("tesseract never read the clock:\n" + "\n".join(reads))

        self.assertTrue(wait_until(lambda: live_deck() == 1, 10), "deck 1 is not live at once")
        # The decks play loops now and then, so a clock may come back to a second it showed: it runs when
        # one of a few reads differs from the first.
        first = screen_clock()
        reads = [first]
        while len(reads) < 4 and len(set(reads)) == 1:
            time.sleep(1.3)
            reads.append(screen_clock())
        self.assertGreater(len(set(reads)), 1, f"the clock stands still: {reads}")

        limit = HAND_OVER_LIMIT_SECONDS - (time.monotonic() - started)
        self.assertTrue(wait_until(lambda: live_deck() == 2, limit, 0.5), "the live deck was not handed on")
        handed_on = screen_clock()
        # The decks play seconds apart: the clock jumped to deck 2's time.
        self.assertGreater(abs(seconds_of(decks[0][1].get_name()) - seconds_of(clock.get_name())), 3.0)

        sys.path.insert(0, os.path.join(SOURCE_DIR, "tools", "feed-sim"))
        from feedsim import tracks  # noqa: E402 (the simulator's own tracks, not a copy of its rules)
        hot_cue_at = tracks.hot_cue_time(tracks.make_track(1, 2, 0, 124.0), HOT_CUE)
        next_title = tracks.make_track(1, 2, 1, 124.0).title
        control_button = next(node for text, node in demo_window.label_nodes(window) if text == "Control")
        display.click(control_button)
        self.assertTrue(wait_until(lambda: demo_window.app_window("Control") is not None, 10))
        # Beside the main window, which it would otherwise cover: this display has no window manager.
        display.move_window("Control", 1250, 600)
        self.assertTrue(wait_until(lambda: demo_window.extents(demo_window.app_window("Control"))[0] >= 1250, 5))
        buttons = dict(demo_window.label_nodes(demo_window.app_window("Control")))
        display.click(buttons["Deck 2"])
        display.click(buttons[f"Hot {HOT_CUE}"])
        self.assertTrue(wait_until(lambda: 0 <= seconds_of(decks[1][1].get_name()) - hot_cue_at < 5, 10),
                        f"deck 2 shows {decks[1][1].get_name()}, hot cue {HOT_CUE} is at {hot_cue_at:.2f} s\n"
                        + demo.output())
        jumped = screen_clock()
        self.assertTrue(0 <= seconds_of(clock.get_name()) - hot_cue_at < 8, clock.get_name())
        self.assertNotEqual(jumped, handed_on)

        # Deck 2 plays its track out and loads the next; then deck 3 becomes live.
        limit = HAND_OVER_LIMIT_SECONDS + 32 - (time.monotonic() - started)
        self.assertTrue(wait_until(lambda: decks[1][0].get_name() == next_title and live_deck() == 3, limit, 0.5),
                        f"deck 2: {decks[1][0].get_name()}, live deck {live_deck()}\n" + demo.output())
        print(f"\nclock read from the screen: {first} (deck 1), {handed_on} (deck 2), {jumped} (hot cue "
              f"{HOT_CUE}), whole run {time.monotonic() - started:.0f} s", file=sys.stderr)

        demo.process.send_signal(signal.SIGTERM)
        self.assert_stops_cleanly(demo)
        log = demo.log_text()
        self.assertEqual(log.count(f'Deck 2 loaded "{next_title}"'), 1, log)
        self.assertIn(f"Deck 2 plays from hot cue {HOT_CUE}", demo.output())
        self.assertEqual(log_problems(log), [])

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
