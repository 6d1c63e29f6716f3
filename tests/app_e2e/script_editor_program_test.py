"""The script editor as an operator uses it: the quillmarsh executable on an X server of the test's own
(with openbox, whose Alt+F4 closes a window as a user does), the Global Script opened from the main
window's More menu and "if x then" typed by xdotool into the editor: the window turns #460000 on the
screen and tesseract reads the compiler's message. " end error('boom')" completes it and the close saves
it: python3-odf reads it from project.ods. The global script then fails as it runs, and the next opening
shows that failure as the orange line. Needs a session bus (dbus-run-session) for the accessibility bus."""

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
try:
    from odf.opendocument import load as load_ods
    from odf.table import Table, TableCell, TableRow
    from odf import teletype
except ImportError:
    load_ods = None
TOOLS_MISSING = [tool for tool in ("Xvfb", "xdotool", "tesseract", "openbox") if shutil.which(tool) is None]

GLOBAL_ID = "4294967295"
TITLE = "Script Editor -  : Global Script"


def named(window, name):
    for node in nodes(window):
        try:
            if node.get_name() == name:
                return node
        except Exception:  # noqa: BLE001
            continue
    return None


def shown_window(title):
    window = demo_window.app_window(title)
    try:
        return window if window is not None and window.get_state_set().contains(Atspi.StateType.SHOWING) else None
    except Exception:  # noqa: BLE001 - a window gone while asked
        return None


def editable(window):
    for node in nodes(window):
        try:
            if node.get_role() in (Atspi.Role.TEXT, Atspi.Role.ENTRY) and node.get_state_set().contains(
                    Atspi.StateType.EDITABLE):
                return node
        except Exception:  # noqa: BLE001
            continue
    return None


def stored_scripts(path):
    """The scripts sheet of project.ods as {id text: script}."""
    if not os.path.exists(path):
        return {}
    document = load_ods(path)
    scripts = {}
    for table in document.spreadsheet.getElementsByType(Table):
        if table.getAttribute("name") != "scripts":
            continue
        for row in table.getElementsByType(TableRow):
            cells = [teletype.extractText(cell) for cell in row.getElementsByType(TableCell)]
            if len(cells) >= 2 and cells[0] != "CueId":
                scripts[cells[0]] = cells[1]
    return scripts


class Display(private_display.Display):
    def xdotool(self, *words):
        subprocess.run(["xdotool", *words], env=dict(os.environ, DISPLAY=self.name), check=True, timeout=30)

    def click(self, node):
        x, y, width, height = demo_window.extents(node)
        self.xdotool("mousemove", str(x + width // 2), str(y + height // 2), "click", "1")

    def grab(self, box):
        x, y, width, height = box
        return ImageGrab.grab(bbox=(x, y, x + width, y + height), xdisplay=self.name).convert("RGB")

    def read_text(self, box, path):
        """What tesseract reads in a part of the screen, in grey and three times as large."""
        image = self.grab(box).convert("L")
        image.resize((image.width * 3, image.height * 3), Image.LANCZOS).save(path)
        result = subprocess.run(["env", "OMP_THREAD_LIMIT=1", "tesseract", path, "stdout"],
                                capture_output=True, text=True, timeout=60)
        return result.stdout


@unittest.skipIf(demo_window is None, f"cannot read window texts: {globals().get('ATSPI_MISSING')}")
@unittest.skipIf(TOOLS_MISSING or ImageGrab is None or load_ods is None,
                 f"no virtual display, reader or python3-odf: missing {TOOLS_MISSING}")
class ScriptEditorProgramTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="qm-script-editor-program-")
        self.addCleanup(shutil.rmtree, self.scratch, True)
        self.display = Display(self.scratch)
        self.addCleanup(self.display.stop)
        with open(os.path.join(self.scratch, "openbox.out"), "wb") as out:
            self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=dict(os.environ, DISPLAY=self.display.name),
                                       stdin=subprocess.DEVNULL, stdout=out, stderr=out)
        self.addCleanup(self.end_wm)
        self.root = os.path.join(self.scratch, "xdg")
        self.config = os.path.join(self.root, "QuillmarshViewerPro")
        os.makedirs(self.config)
        with open(os.path.join(SOURCE_DIR, "tools", "demo", "settings.json")) as f:
            settings = json.load(f)
        settings.update(ip="127.0.0.1", port=3670, ltc_enabled=False)
        with open(os.path.join(self.config, "settings.json"), "w") as f:
            json.dump(settings, f)
        asound = os.path.join(self.scratch, "asound.conf")
        with open(asound, "w") as f:
            f.write("pcm.!default { type null }\n")
        Atspi.get_desktop(0).get_child_count()
        env = {key: value for key, value in os.environ.items()
               if key not in ("WAYLAND_DISPLAY", "QUILLMARSH_BIND")}
        env.update(DISPLAY=self.display.name, QT_QPA_PLATFORM="xcb", HOME=os.path.join(self.scratch, "home"),
                   XDG_CONFIG_HOME=self.root, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", ALSA_CONFIG_PATH=asound)
        self.out_path = os.path.join(self.scratch, "program.out")
        with open(self.out_path, "wb") as out:
            self.program = subprocess.Popen([PROGRAM], env=env, stdin=subprocess.DEVNULL, stdout=out,
                                            stderr=out, start_new_session=True)
        self.addCleanup(self.end_program)

    def end_wm(self):
        self.wm.terminate()
        self.wm.wait(10)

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

    def open_global_script(self, main):
        # More shows no text of its own on the accessibility bus: the top bar's button after "Control".
        control = wait_until(lambda: named(main, "Control"))
        self.assertIsNotNone(control, "no Control button")
        x, y, width, height = demo_window.extents(control)
        self.display.xdotool("mousemove", str(x + width + 10 + 20), str(y + height // 2), "click", "1")
        entry = wait_until(lambda: named(main, "Global Script"))
        self.assertIsNotNone(entry, "the More menu has no Global Script entry")
        self.display.click(entry)
        editor = wait_until(lambda: shown_window(TITLE))
        self.assertIsNotNone(editor, "the script editor never showed\n" + self.output())
        return editor

    def background(self, window):
        x, y, _, _ = demo_window.extents(window)
        return self.display.grab((x + 2, y + 2, 1, 1)).getpixel((0, 0))

    def test_typed_script_turns_red_then_is_saved_and_its_run_failure_shown(self):
        self.assertTrue(wait_until(lambda: "Quillmarsh Viewer running" in self.log_text()), self.output())
        main = wait_until(demo_window.main_window)
        self.assertIsNotNone(main, "the main window never showed\n" + self.output())
        window = self.open_global_script(main)
        field = wait_until(lambda: editable(window))
        self.assertIsNotNone(field, "no editable text in the script editor")
        self.assertEqual(self.background(window), (0x1e, 0x1e, 0x1e))

        self.display.click(field)
        time.sleep(0.3)
        self.display.xdotool("type", "--delay", "30", "if x then")
        self.assertTrue(wait_until(lambda: self.background(window) == (0x46, 0, 0), 10),
                        f"background {self.background(window)}")
        x, y, width, height = demo_window.extents(window)
        # The status area: the lower 15 % of the inner height, above the bottom padding.
        status = (x + 10, y + height - 10 - int((height - 20) * 0.15), width - 20, int((height - 20) * 0.15))
        read = self.display.read_text(status, os.path.join(self.scratch, "error.png"))
        self.assertIn("expected", read)

        self.display.xdotool("type", "--delay", "30", " end error('boom')")
        self.assertTrue(wait_until(lambda: self.background(window) == (0x1e, 0x1e, 0x1e), 10))
        self.display.xdotool("key", "alt+F4")
        self.assertTrue(wait_until(lambda: shown_window(TITLE) is None), "the editor stayed")
        project = os.path.join(self.config, "project.ods")
        saved = wait_until(lambda: stored_scripts(project).get(GLOBAL_ID))
        self.assertEqual(saved, "if x then end error('boom')")

        # The saved global script runs and fails: its line shows at the next opening.
        self.assertTrue(wait_until(lambda: "boom" in self.log_text()), self.output())
        window = self.open_global_script(main)
        x, y, width, height = demo_window.extents(window)
        status = (x + 10, y + height - 10 - int((height - 20) * 0.15), width - 20, int((height - 20) * 0.15))
        read = self.display.read_text(status, os.path.join(self.scratch, "last_run.png"))
        self.assertIn("Last run failed", read)
        self.assertIn("boom", read)
        self.assertIsNotNone(named(window, "Last run failed " + named_line(window)), "no last-run line")

        self.program.send_signal(signal.SIGTERM)
        self.assertEqual(self.program.wait(40), 0, self.output())


def named_line(window):
    """The recorded failure the orange line shows, after its literal."""
    for node in nodes(window):
        try:
            name = node.get_name()
        except Exception:  # noqa: BLE001
            continue
        if name.startswith("Last run failed "):
            return name[len("Last run failed "):]
    return ""


if __name__ == "__main__":
    unittest.main()
