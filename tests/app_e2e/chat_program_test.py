"""The chat as an operator uses it: the quillmarsh executable with a 16-character key on an X server of the
test's own, its chat window opened from the main window's More menu, "booth" typed as the name and
"hello" sent with Return (xdotool, at the places the accessibility bus gives). A peer on the feed group
(python3-cryptography) opens the datagram and reads both; the peer's own group datagram shows as one new
line at the bottom; tesseract reads "Send" and that line from the screen. The chat port is bound: run in
the test's own network namespace (tests/support/netns-run) with a session bus (dbus-run-session)."""

import glob
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import msgpack
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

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

KEY = "show-key-16chars"
GROUP = "239.0.0.1"
CHAT_PORT = 3650  # where chat datagrams go, whatever the feed port
FEED_PORT = 3660  # the program listens here, so the peer has 3650 to itself
PEER_ADDRESS = "127.0.0.3"  # the program takes what comes from 127.0.0.1 for its own sends


def group_key():
    return (KEY.encode() + bytes(32))[:32]


def seal_line(sender, message, timestamp):
    """A chat datagram as a peer sends it: the record sealed under the group key in a data envelope."""
    plain = msgpack.packb({"sender": sender, "message": message, "timestamp": timestamp})
    nonce = os.urandom(12)
    blob = nonce + AESGCM(group_key()).encrypt(nonce, plain, None)
    envelope = msgpack.packb({"Type": "chat", "Hash": [0] * 32, "Total": 1, "Order": 0, "TotalPackets": 1,
                              "Data": blob}, use_bin_type=True)
    return b"\x05" + envelope


def open_line(datagram):
    """The record of a chat datagram, or None for any other datagram or one that does not open."""
    if len(datagram) < 2 or datagram[0] != 0x05:
        return None
    try:
        envelope = msgpack.unpackb(datagram[1:], raw=False, strict_map_key=False)
        if envelope.get("Type") != "chat":
            return None
        blob = bytes(envelope["Data"])
        return msgpack.unpackb(AESGCM(group_key()).decrypt(blob[:12], blob[12:], None), raw=False)
    except Exception:  # noqa: BLE001 - anything else is not the line looked for
        return None


def named(window, name):
    for node in nodes(window):
        try:
            if node.get_name() == name:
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


def text_fields(window):
    """The window's editable text fields, top to bottom."""
    found = []
    for node in nodes(window):
        try:
            if node.get_role() in (Atspi.Role.TEXT, Atspi.Role.ENTRY) and node.get_state_set().contains(
                    Atspi.StateType.EDITABLE):
                found.append(node)
        except Exception:  # noqa: BLE001
            continue
    return sorted(found, key=lambda node: demo_window.extents(node)[1])


def row_labels(window):
    """The chat rows shown ("[time] - sender: message"), top to bottom, with their extents."""
    rows = [(demo_window.extents(node), text) for text, node in demo_window.label_nodes(window)
            if text.startswith("[") and "] - " in text]
    return sorted(rows, key=lambda row: row[0][1])


class Display(private_display.Display):
    """The private X server, with xdotool and tesseract on it."""

    def xdotool(self, *words):
        subprocess.run(["xdotool", *words], env=dict(os.environ, DISPLAY=self.name), check=True, timeout=30)

    def click(self, node):
        x, y, width, height = demo_window.extents(node)
        self.xdotool("mousemove", str(x + width // 2), str(y + height // 2), "click", "1")

    def type_line(self, node, text):
        """Clicks into the field, types the text, then Return."""
        self.click(node)
        time.sleep(0.3)
        self.xdotool("type", "--delay", "30", text)
        self.xdotool("key", "Return")

    def read_text(self, box, path):
        """What tesseract reads in a part of the screen, in grey and three times as large."""
        x, y, width, height = box
        image = ImageGrab.grab(bbox=(x, y, x + width, y + height), xdisplay=self.name).convert("L")
        image.resize((width * 3, height * 3), Image.LANCZOS).save(path)
        result = subprocess.run(["env", "OMP_THREAD_LIMIT=1", "tesseract", path, "stdout"],
                                capture_output=True, text=True, timeout=60)
        return result.stdout


@unittest.skipIf(demo_window is None, f"cannot read window texts: {globals().get('ATSPI_MISSING')}")
@unittest.skipIf(TOOLS_MISSING or ImageGrab is None, f"no virtual display or reader: missing {TOOLS_MISSING}")
class ChatProgramTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="qm-chat-program-")
        self.addCleanup(shutil.rmtree, self.scratch, True)
        self.display = Display(self.scratch)
        self.addCleanup(self.display.stop)
        self.root = os.path.join(self.scratch, "xdg")
        self.config = os.path.join(self.root, "QuillmarshViewerPro")
        os.makedirs(self.config)
        with open(os.path.join(SOURCE_DIR, "tools", "demo", "settings.json")) as f:
            settings = json.load(f)
        settings.update(ip="127.0.0.1", port=FEED_PORT, encryption_key=KEY, ltc_enabled=False)
        with open(os.path.join(self.config, "settings.json"), "w") as f:
            json.dump(settings, f)
        asound = os.path.join(self.scratch, "asound.conf")
        with open(asound, "w") as f:
            f.write("pcm.!default { type null }\n")

        # The peer: on the feed group's chat port of the loopback interface.
        self.peer = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(self.peer.close)
        self.peer.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.peer.bind((GROUP, CHAT_PORT))
        self.peer.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                             socket.inet_aton(GROUP) + socket.inet_aton("127.0.0.1"))
        self.peer.setblocking(False)

        # The accessibility registry up before the program asks for it.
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

    def heard(self):
        """The records of the chat datagrams the peer has received since last asked."""
        records = []
        for _ in range(256):
            try:
                datagram = self.peer.recv(65536)
            except BlockingIOError:
                break
            record = open_line(datagram)
            if record is not None:
                records.append(record)
        return records

    def test_a_typed_line_reaches_the_group_and_the_peers_line_shows_at_the_bottom(self):
        self.assertTrue(wait_until(lambda: "Quillmarsh Viewer running" in self.log_text()), self.output())
        main = wait_until(demo_window.main_window)
        self.assertIsNotNone(main, "the main window never showed\n" + self.output())
        # The More button shows no text of its own to the accessibility bus: it is the top bar's button
        # after "Control", 10 to its right.
        control = wait_until(lambda: named(main, "Control"))
        self.assertIsNotNone(control, "no Control button")
        x, y, width, height = demo_window.extents(control)
        self.display.xdotool("mousemove", str(x + width + 10 + 20), str(y + height // 2), "click", "1")
        entry = wait_until(lambda: named(main, "Chat"))
        self.assertIsNotNone(entry, "the More menu has no Chat entry")
        self.display.click(entry)
        chat = wait_until(lambda: shown_window("Chat"))
        self.assertIsNotNone(chat, "the chat window never showed\n" + self.output())
        fields = wait_until(lambda: len(text_fields(chat)) == 2 and text_fields(chat))
        self.assertTrue(fields, "the chat window's two text fields: " + ", ".join(
            f"{node.get_name()!r} {node.get_role_name()} {demo_window.extents(node)}" for node in nodes(chat)))
        name_field, message_field = fields

        self.display.type_line(name_field, "booth")
        self.display.type_line(message_field, "hello")
        records = wait_until(self.heard)
        self.assertTrue(records, "the peer heard no chat line\n" + self.output())
        self.assertEqual((records[0].get("sender"), records[0].get("message")), ("booth", "hello"))
        shown = wait_until(lambda: [text for _, text in row_labels(chat) if text.endswith("] - booth: hello")])
        self.assertTrue(shown, f"the window shows {row_labels(chat)}")

        before = row_labels(chat)
        sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(sender.close)
        sender.bind((PEER_ADDRESS, 0))
        sender.sendto(seal_line("Zo\u00eb", "hi there", 1700000000), ("127.0.0.1", FEED_PORT))
        after = wait_until(lambda: len(row_labels(chat)) > len(before) and row_labels(chat))
        self.assertTrue(after, f"no new line after {before}")
        self.assertEqual(len(after), len(before) + 1, after)
        self.assertTrue(after[-1][1].endswith("] - Zo\u00eb: hi there"), after)
        self.assertEqual([text for _, text in after[:-1]], [text for _, text in before])
        self.assertGreater(after[-1][0][1], after[-2][0][1], "the new line below the others")

        send = named(chat, "Send")
        read_send = self.display.read_text(demo_window.extents(send), os.path.join(self.scratch, "send.png"))
        read_line = self.display.read_text(after[-1][0], os.path.join(self.scratch, "line.png"))
        self.assertIn("Send", read_send)
        self.assertIn("hi there", read_line)

        self.program.send_signal(signal.SIGTERM)
        self.assertEqual(self.program.wait(40), 0, self.output())


if __name__ == "__main__":
    unittest.main()
