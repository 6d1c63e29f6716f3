"""The web viewer page in headless chromium against a scripted TLS server on 127.0.0.1:8443 (fixed port:
run inside tests/support/netns-run): the frames the program cannot be made to send (any deck number,
chosen cues, garbage), the chat's keys, storage and rows, the keys of the page, reconnects and the
screenshots. One browser serves every case of the class; each case loads the page afresh.
"""
import io
import os
import sys
import tempfile
import time
import unittest
import pathlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import msgpack  # noqa: E402
from PIL import Image  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402

import page_support as ps  # noqa: E402

PORT = 8443
ORIGIN = "https://127.0.0.1:%d" % PORT
URL = ORIGIN + "/"


def deck(number, title="Track", elapsed=1.0, remaining=2.0, tc=(1, 2, 3, 4)):
    return ps.envelope("deck", {"deck": number, "title": title, "elapsed": elapsed, "remaining": remaining,
                                "hour": tc[0], "minute": tc[1], "second": tc[2], "frame": tc[3]})


def timecode(h, m, s, f):
    return ps.envelope("timecode", {"hour": h, "minute": m, "second": s, "frame": f})


def mode(value):
    return ps.envelope("mode", {"mode": value})


class PageScripted(unittest.TestCase):
    marker = 0

    @classmethod
    def setUpClass(cls):
        for program in (ps.CHROMIUM, ps.CHROMEDRIVER):
            if not os.path.exists(program):
                raise unittest.SkipTest(program + " is missing (chromium, chromium-driver: scripts/install-deps)")
        cls.scratch = tempfile.TemporaryDirectory(prefix="qm-web-page-")
        cls.cert, key = ps.make_certificate(pathlib.Path(cls.scratch.name))
        cls.server = ps.ScriptedServer(PORT, cls.cert, key)
        cls.browser = ps.Browser(cls.cert)
        cls.shots = ps.output_dir("web-page")

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.server.close()
        cls.scratch.cleanup()

    def setUp(self):
        self.server.accepting = True
        self.server.received.clear()
        self.browser.viewport(1280, 720)
        self.browser.driver.get("about:blank")
        self.browser.clear_storage(ORIGIN)

    def load(self, connected=True):
        """The page loaded afresh; with `connected`, once its socket is open."""
        self.browser.driver.get(URL)
        self.browser.wait_for("return document.readyState === 'complete'")
        if connected:
            self.browser.wait_for("return document.getElementById('status').textContent === '● Connected'")
            self.server.wait_for_client()

    def show(self, *frames):
        """Sends the frames, then a timecode frame of a value not shown yet, and waits until it shows:
        every frame before it has been handled."""
        PageScripted.marker = (PageScripted.marker + 1) % 60
        self.server.send(*frames, timecode(23, 59, PageScripted.marker, 1))
        self.browser.wait_for("return document.getElementById('timecode').textContent === arguments[0]",
                              "23:59:%02d:01" % PageScripted.marker)

    def snapshot(self):
        """Every text and hidden flag of the displays."""
        return self.browser.js("""
            const cards = [...document.querySelectorAll('#deck-grid .deck-card')].map(c => [c.hidden,
              c.querySelector('.deck-title').textContent, c.querySelector('.deck-timecode').textContent,
              c.querySelector('.deck-elapsed').textContent, c.querySelector('.deck-remaining').textContent]);
            return {cards, value: document.getElementById('cue-value').textContent,
                    unit: document.getElementById('cue-unit').textContent,
                    name: document.getElementById('cue-name').textContent,
                    mode: document.documentElement.dataset.mode || ''};""")

    def visible(self, element_id):
        return self.browser.js("const e = document.getElementById(arguments[0]);"
                               "return !!e && e.offsetParent !== null && getComputedStyle(e).display !== 'none';",
                               element_id)

    def test_before_any_frame_then_connected(self):
        self.server.accepting = False
        self.load(connected=False)
        b = self.browser
        self.assertTrue(b.js("return window.isSecureContext"))
        self.assertTrue(b.js("return !!(window.crypto && crypto.subtle)"))
        self.assertEqual(b.text("#status"), "● Disconnected")
        self.assertEqual(b.colour("#status"), ps.DANGER)
        self.assertEqual(b.text("#timecode"), "00:00:00:00")
        self.assertEqual(b.text("#cue-value"), "00")
        self.assertEqual(b.text("#cue-unit"), "")
        self.assertEqual(b.text("#cue-name"), "NEXT CUE")
        self.assertTrue(self.visible("big-display"))
        self.assertFalse(self.visible("deck-grid"))
        self.assertEqual(b.js("return getComputedStyle(document.getElementById('timecode')).fontFamily"),
                         '"7-Segment", "Courier New", monospace')
        self.server.accepting = True
        b.wait_for("return document.getElementById('status').textContent === '● Connected'", timeout=3)
        self.assertEqual(b.colour("#status"), ps.ACCENT)

    def test_cue_and_deck_frames(self):
        self.load()
        b = self.browser
        cases = [  # (beat, time, value, unit)
            (True, 7.9, "07", "Beats"),
            (False, 3725, "01:02:05", "Secs"),
            (False, 59, "00:00:59", "Secs"),
            (True, 123, "123", "Beats"),
        ]
        for beat, time_, value, unit in cases:
            with self.subTest(beat=beat, time=time_):
                self.show(ps.envelope("cue", {"name": "Drop %s" % time_, "time": time_, "beat": beat}))
                self.assertEqual((b.text("#cue-value"), b.text("#cue-unit"), b.text("#cue-name")),
                                 (value, unit, "Drop %s" % time_))
        self.assertEqual(b.js("return getComputedStyle(document.getElementById('cue-unit')).textTransform"),
                         "uppercase")

        self.show(mode(1))
        self.assertTrue(self.visible("deck-grid"))
        self.assertFalse(self.visible("big-display"))
        cards = b.js("return [...document.querySelectorAll('.deck-card')].filter(c => !c.hidden).map(c => {"
                     "const r = c.getBoundingClientRect(); return [c.dataset.deck, r.left, r.top];})")
        self.assertEqual([c[0] for c in cards], ["1", "2", "3", "4"])
        self.assertEqual(cards[0][1], cards[2][1])  # two columns
        self.assertLess(cards[0][1], cards[1][1])
        self.assertEqual(cards[0][2], cards[1][2])
        self.assertLess(cards[0][2], cards[2][2])

        durations = [  # (elapsed, remaining, elapsed text, remaining text)
            (59.99, 3600, "0:59", "-1:00:00"),
            (-1, 0, "0:00", "-0:00"),
            (75.9, 3725, "1:15", "-1:02:05"),
        ]
        for elapsed, remaining, elapsed_text, remaining_text in durations:
            with self.subTest(elapsed=elapsed, remaining=remaining):
                self.show(deck(2, "Song", elapsed, remaining, (0, 1, 2, 3)))
                self.assertEqual((b.text('[data-deck="2"] .deck-elapsed'), b.text('[data-deck="2"] .deck-remaining'),
                                  b.text('[data-deck="2"] .deck-timecode')),
                                 (elapsed_text, remaining_text, "00:01:02:03"))

        self.show(deck(3, ""))
        self.assertEqual(b.text('[data-deck="3"] .deck-title'), "—")
        self.assertEqual(b.colour('[data-deck="3"] .deck-title'), "rgb(156, 163, 175)")
        self.show(deck(3, "A title"))
        self.assertEqual(b.text('[data-deck="3"] .deck-title'), "A title")

        before = self.snapshot()
        self.show(deck(0), deck(7))
        self.assertEqual(self.snapshot(), before)

        self.show(deck(5, "Five"))
        five = b.js("const r = document.querySelector('[data-deck=\"5\"]').getBoundingClientRect();"
                    "const one = document.querySelector('[data-deck=\"1\"]').getBoundingClientRect();"
                    "const three = document.querySelector('[data-deck=\"3\"]').getBoundingClientRect();"
                    "return [r.left === one.left, r.top > three.top, r.width > 0]")
        self.assertEqual(five, [True, True, True])
        self.assertTrue(b.js("return document.querySelector('[data-deck=\"6\"]').hidden"))
        self.show(mode(0))
        self.assertTrue(self.visible("big-display"))
        self.show(mode(1))
        self.assertFalse(b.js("return document.querySelector('[data-deck=\"5\"]').hidden"))

        self.browser.driver.save_screenshot(str(self.shots / "grid-1280x720.png"))
        self.check_shot(self.shots / "grid-1280x720.png", 1280, 720)

    def test_frames_that_change_nothing(self):
        self.load()
        self.show(mode(1), deck(1, "Kept", 10, 20), ps.envelope("cue", {"name": "Kept", "time": 5, "beat": False}))
        before = self.snapshot()
        handshakes = self.server.handshakes
        bad = [
            b"\xc1\xc1\xc1 not MessagePack",
            msgpack.packb({"Hash": [0] * 32, "Data": msgpack.packb({"mode": 0})}),
            msgpack.packb([1, 2, 3]),
            ps.envelope("cue", b"\x93\x01\x02"),  # Data not a map
            ps.envelope("deck", {"deck": 1, "title": "x"}),  # fields missing
            ps.envelope("mode", {"mode": "0"}),
            ps.envelope("nonsense", {"mode": 0}),
            ps.envelope("timecode", {"hour": "aa"}),
            msgpack.packb({"Type": "cue", "Data": "x" * (1 << 20)}),
            "x" * (1 << 20),  # a text frame
        ]
        self.show(*bad)
        self.assertEqual(self.snapshot(), before)
        self.assertEqual(self.browser.text("#status"), "● Connected")
        self.assertEqual(self.server.handshakes, handshakes)  # the same connection throughout
        console = " ".join(entry["message"] for entry in self.browser.console())
        self.assertIn("Failed to decode envelope:", console)
        self.assertIn("Unexpected text frame, ignoring", console)

    # ---- chat ----

    def open_chat(self):
        self.browser.js("document.getElementById('chat-hint').click()")
        self.browser.wait_for("return !document.getElementById('chat-panel').hidden")

    def show_chat(self, frame, row):
        """Sends a chat frame and waits until `row` is the list's last row."""
        self.server.send(frame)
        self.browser.wait_for("const r = document.querySelector('#chat-messages').lastElementChild;"
                              "return !!r && r.textContent === arguments[0]", row)

    def wait_console(self, text, count):
        """Waits until the console has shown `text` `count` times since the last look."""
        seen = 0
        deadline = time.monotonic() + 5
        while seen < count and time.monotonic() < deadline:
            seen += sum(text in entry["message"] for entry in self.browser.console())
            time.sleep(0.05)
        self.assertEqual(seen, count, text)

    def rows(self):
        return self.browser.js("return [...document.querySelectorAll('#chat-messages > *')].map(r => r.textContent)")

    def save_key(self, text):
        b = self.browser
        b.js("document.getElementById('chat-settings').click()")
        b.wait_for("return document.activeElement === document.getElementById('settings-key')")
        field = b.driver.find_element(By.ID, "settings-key")
        field.send_keys(text)
        b.js("document.getElementById('settings-save').click()")
        b.wait_for("return document.getElementById('settings-modal').hidden")

    def send_message(self, text):
        field = self.browser.driver.find_element(By.ID, "chat-message-input")
        field.send_keys(text)
        field.send_keys(Keys.ENTER)

    def sent_chat(self, index):
        """The page's index-th sent frame: (envelope keys, envelope)."""
        raw = self.server.wait_for_received(index)
        self.assertIsInstance(raw, bytes)
        packet = msgpack.unpackb(raw, raw=False)
        return list(packet), packet

    def test_chat_rows_colours_and_failure_count(self):
        self.load()
        self.open_chat()
        b = self.browser
        names = ["Zoë", "stage left", ""]
        for name in names:
            self.show_chat(ps.envelope("chat", ps.seal("", name, "hello " + name)), "%s: hello %s" % (name, name))
            last = b.js("const r = document.querySelector('#chat-messages').lastElementChild;"
                        "const s = r.querySelector('b'); return [r.textContent, s.textContent,"
                        "getComputedStyle(s).color, getComputedStyle(s).fontWeight];")
            self.assertEqual(last[0], "%s: hello %s" % (name, name))
            self.assertEqual(last[1], name + ":")
            expected = ps.colour_for(name)
            got = ps.rgb_of(last[2])
            self.assertTrue(all(abs(g - e) <= 1 for g, e in zip(got, expected)), (name, got, expected))
            self.assertEqual(last[3], "700")
        markup = "<img src=x onerror=alert(1)>"
        self.show_chat(ps.envelope("chat", ps.seal("", "<b>x</b>", markup)), "<b>x</b>: " + markup)
        self.assertEqual(b.js("return document.querySelectorAll('#chat-messages img').length"), 0)

        gear = "#chat-settings"
        other = ps.envelope("chat", ps.seal("another key", "x", "y"))
        short = ps.envelope("chat", os.urandom(27))
        self.browser.console()
        self.server.send(other, other, short, short)
        self.wait_console("Chat decrypt failed:", 2)
        self.assertEqual(b.js("return document.querySelector(arguments[0]).title", gear), "Settings")
        self.show(other)
        b.wait_for("return document.querySelector(arguments[0]).title === arguments[1]", gear,
                   "Wrong encryption key — click to update")
        self.assertEqual(b.colour(gear), ps.DANGER)
        rows = len(self.rows())
        self.show_chat(ps.envelope("chat", ps.seal("", "ok", "good again")), "ok: good again")
        b.wait_for("return document.querySelector(arguments[0]).title === 'Settings'", gear)
        self.assertNotEqual(b.colour(gear), ps.DANGER)
        self.assertEqual(len(self.rows()), rows + 1)
        # Data as an array of byte values is read like binary.
        blob = ps.seal("", "array", "as numbers")
        self.show(msgpack.packb({"Type": "chat", "Data": list(blob)}))
        b.wait_for("return document.querySelector('#chat-messages').lastElementChild.textContent === "
                   "'array: as numbers'")

    def test_sending_under_each_key(self):
        self.load()
        self.open_chat()
        b = self.browser
        b.js("localStorage.removeItem('qmv.username'); document.getElementById('chat-username').value = ''")
        keys = ["", "short", "k" * 32 + "-first", "k" * 32 + "-second", "clé ключ 鍵"]
        sent = 0
        for key in keys:
            with self.subTest(key=key):
                if key:
                    self.save_key(key)
                self.send_message("  hi <there>  ")
                sent += 1
                names, packet = self.sent_chat(sent)
                self.assertEqual(names, ["Type", "Hash", "Total", "Order", "Data"])
                self.assertEqual((packet["Type"], packet["Hash"], packet["Total"], packet["Order"]),
                                 ("chat", bytes(32), 1, 0))
                record = ps.open_blob(key, packet["Data"])
                self.assertEqual(list(record), ["sender", "message", "timestamp"])
                self.assertEqual((record["sender"], record["message"]), ("anonymous", "hi <there>"))
                self.assertLessEqual(abs(record["timestamp"] - time.time()), 5)
                # No local echo; the page reads what its key opens.
                self.assertEqual(b.js("return document.getElementById('chat-message-input').value"), "")
                self.assertFalse(any("hi <there>" in r for r in self.rows()))
                # Two key texts that differ only after byte 32 are one key.
                alias = "k" * 32 + "-other" if key.startswith("k" * 32) else key
                self.show_chat(ps.envelope("chat", ps.seal(alias, "desk", "under " + key)), "desk: under " + key)
        self.assertEqual(b.js("return localStorage.getItem('qmv.username')"), "anonymous")
        self.assertIsNone(b.js("return localStorage.getItem('qmv.encryption_key')"))
        # The name used is the name kept: "anonymous" in the field after a reload.
        self.load()
        self.assertEqual(b.js("return document.getElementById('chat-username').value"), "anonymous")
        self.open_chat()
        # A named sender; the name kept after a reload, the key too (IndexedDB).
        field = b.driver.find_element(By.ID, "chat-username")
        field.clear()
        field.send_keys("Ana  ")
        self.send_message("named")
        names, packet = self.sent_chat(sent + 1)
        self.assertEqual(ps.open_blob(keys[-1], packet["Data"])["sender"], "Ana")
        self.load()
        self.assertEqual(b.js("return document.getElementById('chat-username').value"), "Ana")
        self.show_chat(ps.envelope("chat", ps.seal(keys[-1], "desk", "after reload")), "desk: after reload")
        # Sending while not connected.
        self.open_chat()
        self.server.accepting = False
        self.server.stop()
        b.wait_for("return document.getElementById('status').textContent === '● Disconnected'")
        self.send_message("lost")
        b.wait_for("return document.querySelector('#chat-messages').lastElementChild.textContent === "
                   "'Not connected — message not sent.'")
        self.assertEqual(b.js("return document.querySelector('#chat-messages').lastElementChild.className"),
                         "chat-system")
        self.server.start()

    def test_send_failures_show_a_system_line_and_send_nothing(self):
        cases = [  # (what breaks, the line shown)
            ("Object.defineProperty(window, 'isSecureContext', {value: false})",
             "This page must be loaded over HTTPS for chat encryption to work."),
            ("crypto.subtle.encrypt = () => Promise.reject(new Error('no cipher here'))",
             "Encryption failed: no cipher here"),
        ]
        for breaking, line in cases:
            with self.subTest(line=line):
                self.load()
                self.open_chat()
                self.browser.js(breaking)
                self.send_message("never sent")
                self.browser.wait_for("const r = document.querySelector('#chat-messages').lastElementChild;"
                                      "return !!r && r.textContent === arguments[0] && r.className === 'chat-system'",
                                      line)
                self.assertEqual(self.browser.js("return document.getElementById('chat-message-input').value"), "")
                time.sleep(0.2)
                self.assertEqual(self.server.received, [])

    def test_legacy_key_moves_once(self):
        self.load()
        b = self.browser
        b.js("localStorage.setItem('qmv.encryption_key', 'old page key')")
        self.load()
        self.assertEqual(b.js("return localStorage.getItem('qmv.encryption_key')"), "old page key")
        self.show_chat(ps.envelope("chat", ps.seal("old page key", "desk", "legacy")), "desk: legacy")
        self.assertIsNone(b.js("return localStorage.getItem('qmv.encryption_key')"))
        stored = b.driver.execute_async_script("""const done = arguments[arguments.length - 1];
            const r = indexedDB.open('qmv'); r.onsuccess = () => { const db = r.result;
              const g = db.transaction('keys').objectStore('keys').get('qmv.encryption_key');
              g.onsuccess = () => { const k = g.result; db.close();
                done(k ? [k.type, k.extractable, k.algorithm.name, k.algorithm.length, [...k.usages].sort()] : null); };
            }; r.onerror = () => done('error');""")
        self.assertEqual(stored, ["secret", False, "AES-GCM", 256, ["decrypt", "encrypt"]])
        self.load()
        self.show_chat(ps.envelope("chat", ps.seal("old page key", "desk", "still")), "desk: still")

    def test_row_cap_and_scroll_rule(self):
        self.load()
        self.open_chat()
        b = self.browser
        blobs = [ps.envelope("chat", ps.seal("", "n", "line %d" % i)) for i in range(201)]
        self.server.send(*blobs)
        b.wait_for("return document.querySelector('#chat-messages').lastElementChild?.textContent === 'n: line 200'")
        rows = self.rows()
        self.assertEqual(len(rows), 200)
        self.assertEqual(rows[0], "n: line 1")
        at_bottom = b.js("const m = document.getElementById('chat-messages');"
                         "return m.scrollHeight - m.scrollTop - m.clientHeight")
        self.assertLessEqual(at_bottom, 1)
        # Scrolled up by more than 80 px: a new row leaves the reader's place alone.
        # (The oldest row goes as the new one comes: the row the reader looks at stays where it is.)
        reading = ("const m = document.getElementById('chat-messages'); const box = m.getBoundingClientRect();"
                   "const row = [...m.children].find(r => r.getBoundingClientRect().bottom > box.top + box.height / 2);"
                   "return [row.textContent, Math.round(row.getBoundingClientRect().top)]")
        b.js("const m = document.getElementById('chat-messages'); m.scrollTop = m.scrollHeight - m.clientHeight - 200")
        before = b.js(reading)
        self.show_chat(ps.envelope("chat", ps.seal("", "n", "while reading")), "n: while reading")
        self.assertEqual(b.js(reading), before)
        self.assertGreater(b.js("const m = document.getElementById('chat-messages');"
                                "return m.scrollHeight - m.scrollTop - m.clientHeight"), 150)
        # Within 80 px of the bottom: it follows.
        b.js("const m = document.getElementById('chat-messages'); m.scrollTop = m.scrollHeight - m.clientHeight - 40")
        self.show_chat(ps.envelope("chat", ps.seal("", "n", "follows")), "n: follows")
        self.assertLessEqual(b.js("const m = document.getElementById('chat-messages');"
                                  "return m.scrollHeight - m.scrollTop - m.clientHeight"), 1)
        self.assertEqual(len(self.rows()), 200)

    def test_keys_slash_escape_and_full_screen(self):
        self.load()
        b = self.browser
        b.js("localStorage.removeItem('qmv.username')")
        self.load()
        body = b.driver.find_element(By.TAG_NAME, "body")
        ActionChains(b.driver).send_keys_to_element(body, "/").perform()
        b.wait_for("return document.activeElement && document.activeElement.id === 'chat-username'")
        self.assertTrue(b.js("return document.getElementById('chat-hint').hidden"))
        self.assertEqual(b.js("return document.getElementById('chat-username').value"), "")
        # "/" in a field is typed.
        ActionChains(b.driver).send_keys("a/b").perform()
        self.assertEqual(b.js("return document.getElementById('chat-username').value"), "a/b")
        b.js("document.getElementById('chat-username').blur()")
        ActionChains(b.driver).send_keys(Keys.ESCAPE).perform()
        b.wait_for("return document.getElementById('chat-panel').hidden && !document.getElementById('chat-hint').hidden")
        # With a name, "/" goes to the message field.
        ActionChains(b.driver).send_keys_to_element(body, "/").perform()
        b.wait_for("return document.activeElement && document.activeElement.id === 'chat-message-input'")
        ActionChains(b.driver).send_keys("x/y").perform()
        self.assertEqual(b.js("return document.getElementById('chat-message-input').value"), "x/y")
        # Escape closes the dialog and the panel together.
        b.js("document.getElementById('chat-settings').click()")
        b.wait_for("return document.activeElement === document.getElementById('settings-key')")
        ActionChains(b.driver).send_keys(Keys.ESCAPE).perform()
        b.wait_for("return document.getElementById('settings-modal').hidden && document.getElementById('chat-panel').hidden")
        # The backdrop and Cancel close the dialog alone.
        self.open_chat()
        b.js("document.getElementById('chat-settings').click()")
        b.js("document.getElementById('settings-modal').dispatchEvent(new MouseEvent('click', {bubbles: true}))")
        self.assertTrue(b.js("return document.getElementById('settings-modal').hidden"))
        self.assertFalse(b.js("return document.getElementById('chat-panel').hidden"))
        # Ctrl+F calls the full-screen request (stubbed), or the exit when in full screen.
        b.js("window.__fs = []; document.documentElement.requestFullscreen = () => { __fs.push('enter'); return Promise.resolve(); };"
             "document.exitFullscreen = () => { __fs.push('exit'); return Promise.resolve(); };")
        b.js("document.activeElement.blur()")
        ActionChains(b.driver).key_down(Keys.CONTROL).send_keys("f").key_up(Keys.CONTROL).perform()
        b.wait_for("return window.__fs.length === 1")
        b.js("Object.defineProperty(document, 'fullscreenElement', {get: () => document.documentElement, configurable: true})")
        ActionChains(b.driver).key_down(Keys.CONTROL).send_keys("f").key_up(Keys.CONTROL).perform()
        self.assertEqual(b.wait_for("return window.__fs.length === 2 && window.__fs"), ["enter", "exit"])
        self.assertFalse(b.js("return document.getElementById('chat-panel').hidden"))

    def test_reconnect_once_a_second_and_no_more(self):
        self.load()
        b = self.browser
        self.server.stop()
        b.wait_for("return document.getElementById('status').textContent === '● Disconnected'")
        start = b.js("return performance.now()")
        time.sleep(5.5)
        opened = b.js("return window.__qmSockets.filter(t => t >= arguments[0])", start)
        # One attempt a second: 5 (or 6 at the window's edges), each at least about 1 s after the last.
        self.assertIn(len(opened), (5, 6), opened)
        gaps = [later - earlier for earlier, later in zip(opened, opened[1:])]
        self.assertTrue(all(gap >= 950 for gap in gaps), gaps)
        self.server.start()
        started = time.monotonic()
        b.wait_for("return document.getElementById('status').textContent === '● Connected'", timeout=3)
        self.assertLess(time.monotonic() - started, 3)

    def test_focus_brings_back_a_socket_whose_close_went_unreported(self):
        # As a phone browser that suspended the tab: the socket is closed, the page was never told.
        self.load()
        b = self.browser
        b.js("window.__qmSocketObjects.at(-1).onclose = null")
        handshakes = self.server.handshakes
        self.server.stop()
        b.wait_for("return window.__qmSocketObjects.at(-1).readyState === WebSocket.CLOSED")
        self.server.start()
        time.sleep(1.5)
        self.assertEqual(b.js("return window.__qmSockets.length"), 1)  # nothing noticed
        b.js("window.dispatchEvent(new Event('focus'))")
        b.wait_for("return window.__qmSockets.length === 2", timeout=3)
        b.wait_for("return window.__qmSocketObjects.at(-1).readyState === WebSocket.OPEN", timeout=3)
        self.assertEqual(self.server.handshakes, handshakes + 1)
        # Focus on an open socket changes nothing.
        b.js("window.dispatchEvent(new Event('focus')); document.dispatchEvent(new Event('visibilitychange'))")
        time.sleep(1.2)
        self.assertEqual(b.js("return window.__qmSockets.length"), 2)

    def test_screenshots_wide_and_narrow(self):
        self.load()
        self.show(mode(0), ps.envelope("cue", {"name": "Curtain", "time": 42, "beat": False}))
        self.browser.driver.save_screenshot(str(self.shots / "big-display-1280x720.png"))
        self.check_shot(self.shots / "big-display-1280x720.png", 1280, 720)
        self.open_chat()
        self.show_chat(ps.envelope("chat", ps.seal("", "Ana", "Chat on the big display")), "Ana: Chat on the big display")
        self.browser.driver.save_screenshot(str(self.shots / "chat-1280x720.png"))
        self.check_shot(self.shots / "chat-1280x720.png", 1280, 720)

        self.browser.viewport(390, 844)
        self.load()
        self.show(mode(1), deck(1, "One"), deck(2, "Two"))
        lefts = self.browser.js("return [...document.querySelectorAll('.deck-card')].filter(c => !c.hidden)"
                                ".map(c => c.getBoundingClientRect().left)")
        self.assertEqual(len(set(lefts)), 1)
        self.assertEqual(self.browser.text("#chat-hint .hint-narrow"), "Tap to chat")
        # Nothing wider than the phone: the timecodes fit their panels.
        self.assertEqual(self.browser.js("return document.documentElement.scrollWidth"), 390)
        self.assertLessEqual(float(self.browser.js(
            "return getComputedStyle(document.getElementById('timecode')).fontSize")[:-2]), 72)
        self.open_chat()
        self.assertTrue(self.visible("chat-send"))
        width = self.browser.js("return document.getElementById('chat-panel').getBoundingClientRect().width")
        self.assertEqual(width, self.browser.js("return document.documentElement.clientWidth"))
        self.assertEqual(width, 390)
        time.sleep(0.3)  # the panel's slide
        self.browser.driver.save_screenshot(str(self.shots / "narrow-390x844.png"))
        self.check_shot(self.shots / "narrow-390x844.png", 390, 844)
        # The send button sends on the pointer going down and keeps the focus in the field.
        field = self.browser.driver.find_element(By.ID, "chat-message-input")
        field.send_keys("by button")
        ActionChains(self.browser.driver).click(self.browser.driver.find_element(By.ID, "chat-send")).perform()
        names, packet = self.sent_chat(1)
        self.assertEqual(ps.open_blob("", packet["Data"])["message"], "by button")
        self.assertEqual(self.browser.js("return document.activeElement.id"), "chat-message-input")

    def check_shot(self, path, width, height):
        """A screenshot of the viewport's size, not blank, with the accent colour where the timecode is."""
        image = Image.open(io.BytesIO(path.read_bytes())).convert("RGB")
        self.assertEqual(image.size, (width, height))
        self.assertGreater(len(set(image.getdata())), 16, "a blank screenshot")
        box = self.browser.js("const r = document.getElementById('timecode').getBoundingClientRect();"
                              "return [r.left, r.top, r.right, r.bottom].map(Math.round)")
        region = image.crop(tuple(max(0, v) for v in box))
        near = [p for p in region.getdata()
                if all(abs(c - a) <= 24 for c, a in zip(p, ps.ACCENT_RGB))]
        self.assertGreater(len(near), 50, "no accent colour in the timecode of " + path.name)


if __name__ == "__main__":
    unittest.main()
