"""A link opened as a user opens it: the quillmarsh executable on an X server of the test's own with a
recording xdg-open first on PATH; xdotool presses Ctrl+, in the main window, clicks the Settings window's
Web tab (found on the accessibility bus) and then the address in the page's help line (found by
tesseract on the screen). The recorder holds the address as its one argument, and nothing else ran;
clicked again with the recorder exiting 4, the log names the address and the launcher's status.
The program binds ports of its own: run in the test's own network namespace (tests/support/netns-run)
with a session bus (dbus-run-session)."""

import glob
import json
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
sys.path.insert(0, os.path.join(SOURCE_DIR, "tools", "demo"))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "support"))
import private_display  # noqa: E402
from accessible_walk import LIMIT_SECONDS, nodes, wait_until  # noqa: E402,F401

try:
    import demo_window
    from gi.repository import Atspi
except (ImportError, ValueError) as error:  # no python3-gi or no Atspi typelib
    demo_window = None
    ATSPI_MISSING = str(error)
try:
    from PIL import Image, ImageGrab
except ImportError:
    ImageGrab = None
TOOLS_MISSING = [tool for tool in ("Xvfb", "xdotool", "tesseract") if shutil.which(tool) is None]

WEB_PORT = 8431
ADDRESS = f"https://localhost:{WEB_PORT}"
SCALE = 3  # the screen grab is enlarged this much for tesseract


def named(window, name):
    for node in nodes(window):
        try:
            if node.get_name() == name and node.get_state_set().contains(Atspi.StateType.SHOWING):
                return node
        except Exception:  # noqa: BLE001
            continue
    return None


def shown_window(title):
    """The program's window with this title while it is on the screen, else None."""
    window = demo_window.app_window(title)
    try:
        return window if window is not None and window.get_state_set().contains(Atspi.StateType.SHOWING) else None
    except Exception:  # noqa: BLE001 - a window gone while asked
        return None


class Display(private_display.Display):
    """The private X server, with xdotool and tesseract on it."""

    def xdotool(self, *words):
        subprocess.run(["xdotool", *words], env=dict(os.environ, DISPLAY=self.name), check=True, timeout=30)

    def click_at(self, x, y):
        self.xdotool("mousemove", str(x), str(y), "click", "1")

    def click(self, node):
        x, y, width, height = demo_window.extents(node)
        self.click_at(x + width // 2, y + height // 2)

    def words(self, box, path):
        """The words tesseract reads in a part of the screen, each with its centre in screen pixels."""
        x, y, width, height = box
        image = ImageGrab.grab(bbox=(x, y, x + width, y + height), xdisplay=self.name).convert("L")
        image.resize((width * SCALE, height * SCALE), Image.LANCZOS).save(path)
        result = subprocess.run(["env", "OMP_THREAD_LIMIT=1", "tesseract", path, "stdout", "tsv"],
                                capture_output=True, text=True, timeout=60)
        found = []
        for line in result.stdout.splitlines()[1:]:
            fields = line.split("\t")
            if len(fields) < 12 or not fields[11].strip():
                continue
            left, top, w, h = (int(value) for value in fields[6:10])
            found.append((fields[11].strip(), x + (left + w // 2) // SCALE, y + (top + h // 2) // SCALE))
        return found


@unittest.skipIf(demo_window is None, f"cannot read window texts: {globals().get('ATSPI_MISSING')}")
@unittest.skipIf(TOOLS_MISSING or ImageGrab is None, f"no virtual display or reader: missing {TOOLS_MISSING}")
class SettingsLinkProgramTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="qm-settings-link-program-")
        self.addCleanup(shutil.rmtree, self.scratch, True)
        self.display = Display(self.scratch)
        self.addCleanup(self.display.stop)
        self.root = os.path.join(self.scratch, "xdg")
        self.config = os.path.join(self.root, "QuillmarshViewerPro")
        os.makedirs(self.config)
        with open(os.path.join(SOURCE_DIR, "tools", "demo", "settings.json")) as f:
            settings = json.load(f)
        settings.update(ip="127.0.0.1", webserver_port=WEB_PORT, ltc_enabled=False)
        with open(os.path.join(self.config, "settings.json"), "w") as f:
            json.dump(settings, f)
        asound = os.path.join(self.scratch, "asound.conf")
        with open(asound, "w") as f:
            f.write("pcm.!default { type null }\n")

        # The recorder: the count of its arguments, then each on a line of its own; it exits with the
        # status the test leaves in `status`.
        self.record = os.path.join(self.scratch, "xdg-open.args")
        self.status = os.path.join(self.scratch, "status")
        with open(self.status, "w") as f:
            f.write("0")
        bin_dir = os.path.join(self.scratch, "bin")
        os.makedirs(bin_dir)
        recorder = os.path.join(bin_dir, "xdg-open")
        with open(recorder, "w") as f:
            f.write(f"#!/bin/sh\n{{ echo \"$#\"; printf '%s\\n' \"$@\"; }} >> '{self.record}'\n"
                    f"exit $(cat '{self.status}')\n")
        os.chmod(recorder, 0o755)

        # The accessibility registry up before the program asks for it.
        Atspi.get_desktop(0).get_child_count()
        env = {key: value for key, value in os.environ.items()
               if key not in ("WAYLAND_DISPLAY", "QUILLMARSH_BIND")}
        env.update(DISPLAY=self.display.name, QT_QPA_PLATFORM="xcb", HOME=os.path.join(self.scratch, "home"),
                   XDG_CONFIG_HOME=self.root, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", ALSA_CONFIG_PATH=asound,
                   PATH=bin_dir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"))
        self.out_path = os.path.join(self.scratch, "program.out")
        with open(self.out_path, "wb") as out:
            self.program = subprocess.Popen([PROGRAM], env=env, stdin=subprocess.DEVNULL, stdout=out,
                                            stderr=out, start_new_session=True)
        self.addCleanup(self.end_program)

    def end_program(self):
        if self.program.poll() is None:
            self.program.kill()
            self.program.wait(10)

    def log_text(self):
        text = ""
        for path in sorted(glob.glob(os.path.join(self.config, "logs", "quillmarsh.log*"))):
            with open(path, errors="replace") as f:
                text += f.read()
        return text

    def output(self):
        with open(self.out_path, errors="replace") as f:
            return "--- output\n" + f.read() + "--- log\n" + self.log_text()

    def recorded(self):
        try:
            with open(self.record) as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def address_on_screen(self, window, attempt):
        """The centre of the help line's address in the window, once tesseract reads it there."""
        words = self.display.words(demo_window.extents(window), os.path.join(self.scratch, f"web-{attempt}.png"))
        for word, x, y in words:
            if f"localhost:{WEB_PORT}" in word:
                return x, y
        return None

    def test_the_help_link_reaches_the_launcher_as_its_one_argument(self):
        self.assertTrue(wait_until(lambda: "Quillmarsh Viewer running" in self.log_text()), self.output())
        main = wait_until(demo_window.main_window)
        self.assertIsNotNone(main, "the main window never showed\n" + self.output())
        x, y, width, height = demo_window.extents(main)
        self.display.click_at(x + width // 2, y + 10)
        # Ctrl+, until the Settings window shows (the first press may come before the window has focus).
        settings = None
        for _ in range(10):
            self.display.xdotool("key", "ctrl+comma")
            settings = wait_until(lambda: shown_window("Settings"), limit_seconds=5)
            if settings is not None:
                break
        self.assertIsNotNone(settings, "Ctrl+, opened no Settings window\n" + self.output())
        web = wait_until(lambda: named(settings, "Web"))
        self.assertIsNotNone(web, "the Settings window has no Web tab")
        self.display.click(web)

        attempts = iter(range(1000))
        point = wait_until(lambda: self.address_on_screen(settings, next(attempts)), poll_seconds=1)
        self.assertIsNotNone(point, f"tesseract found no {ADDRESS} on the Web page")
        self.display.click_at(*point)
        self.assertEqual(wait_until(self.recorded), f"1\n{ADDRESS}\n", self.output())
        time.sleep(1)
        self.assertEqual(self.recorded(), f"1\n{ADDRESS}\n", "one click opened one address")
        self.assertNotIn("Failed to open URL", self.log_text())

        with open(self.status, "w") as f:
            f.write("4")
        self.display.click_at(*point)
        failed = f"Failed to open URL {ADDRESS}: Launcher xdg-open {ADDRESS} failed with 4"
        self.assertTrue(wait_until(lambda: failed in self.log_text()), self.output())
        self.assertEqual(self.recorded(), f"1\n{ADDRESS}\n" * 2)

        self.program.send_signal(signal.SIGTERM)
        self.assertEqual(self.program.wait(40), 0, self.output())


if __name__ == "__main__":
    unittest.main()
