"""What the web viewer page's browser tests share: Debian's chromium under Selenium trusting one
certificate, a scripted TLS server that serves the page and its library and sends frames on "/ws", the
frames and chat blobs as the program writes them, and the chat rules written once more in Python.

Written against python3-selenium, python3-websockets (asyncio), python3-msgpack and python3-cryptography.
Every wait is bounded; the browser and the server end with the test class that made them.
"""
import asyncio
import base64
import colorsys
import http
import os
import pathlib
import shutil
import ssl
import subprocess
import tempfile
import threading
import time

import msgpack
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
import websockets
from selenium import webdriver
from selenium.webdriver.chrome.service import Service

SOURCE_DIR = pathlib.Path(__file__).resolve().parents[3]
ASSETS = SOURCE_DIR / "assets" / "web"
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
ACCENT_RGB = (0xF5, 0xA6, 0x23)
DANGER = "rgb(239, 68, 68)"
ACCENT = "rgb(245, 166, 35)"

CONTENT_TYPES = {
    ".html": "text/html",
    ".js": "application/javascript; charset=utf-8",
    ".ttf": "font/ttf",
    ".png": "image/png",
    ".ico": "image/x-icon",
}

# Installed before any script of the page runs, so that a test follows the page without a hook in it:
# the time of every WebSocket the page makes (__qmSockets; the sockets themselves in __qmSocketObjects), their opens and closes (__qmSocketEvents,
# [time, "open" or "close"]) and each text of the status line ([time, text] in __qmStatus).
SOCKET_LOG = """
(() => {
  const Native = window.WebSocket;
  window.__qmSockets = [];
  window.__qmSocketEvents = [];
  window.__qmStatus = [];
  function Logged(url, protocols) {
    window.__qmSockets.push(performance.now());
    const socket = protocols === undefined ? new Native(url) : new Native(url, protocols);
    window.__qmSocketObjects = [...(window.__qmSocketObjects || []), socket];
    socket.addEventListener("open", () => window.__qmSocketEvents.push([performance.now(), "open"]));
    socket.addEventListener("close", () => window.__qmSocketEvents.push([performance.now(), "close"]));
    return socket;
  }
  Logged.prototype = Native.prototype;
  for (const name of ["CONNECTING", "OPEN", "CLOSING", "CLOSED"]) Logged[name] = Native[name];
  window.WebSocket = Logged;
  document.addEventListener("DOMContentLoaded", () => {
    const status = document.getElementById("status");
    if (!status) return;
    window.__qmStatus.push([performance.now(), status.textContent]);
    new MutationObserver(() => window.__qmStatus.push([performance.now(), status.textContent]))
      .observe(status, {childList: true, characterData: true, subtree: true});
  });
})();
"""


def page_path():
    """The page as the build wrote it (with its font), named by the test's registration."""
    path = os.environ.get("QM_WEB_PAGE")
    if not path:
        raise RuntimeError("QM_WEB_PAGE names no page")
    return pathlib.Path(path)


def output_dir(name):
    base = pathlib.Path(os.environ.get("QM_TEST_OUTPUT") or tempfile.gettempdir())
    folder = base / name
    folder.mkdir(parents=True, exist_ok=True)
    return folder


def spki_hash(certificate):
    """The base64 SHA-256 of a PEM certificate's public key, as chromium's SPKI list takes it."""
    key = subprocess.run(["openssl", "x509", "-pubkey", "-noout", "-in", str(certificate)],
                         check=True, capture_output=True).stdout
    der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "der"], input=key, check=True,
                         capture_output=True).stdout
    digest = subprocess.run(["openssl", "dgst", "-sha256", "-binary"], input=der, check=True,
                            capture_output=True).stdout
    return base64.b64encode(digest).decode("ascii")


def make_certificate(folder):
    """A self-signed P-256 pair for 127.0.0.1 like the program's, made with the openssl CLI."""
    cert, key = folder / "cert.pem", folder / "key.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                    "-nodes", "-keyout", str(key), "-out", str(cert), "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1"], check=True, capture_output=True)
    return cert, key


class Browser:
    """One headless chromium with a fresh profile, trusting only `certificate`."""

    def __init__(self, certificate, width=1280, height=720, extra_args=()):
        self.profile = tempfile.mkdtemp(prefix="qm-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for arg in ["--headless=new", "--no-sandbox", "--user-data-dir=" + self.profile,
                    "--ignore-certificate-errors-spki-list=" + spki_hash(certificate),
                    "--disable-gpu", "--disable-dev-shm-usage", "--no-first-run",
                    "--window-size=%d,%d" % (width, height), *extra_args]:
            options.add_argument(arg)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        self.driver = webdriver.Chrome(service=Service(executable_path=CHROMEDRIVER), options=options)
        self.driver.set_script_timeout(30)
        self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": SOCKET_LOG})
        self.viewport(width, height)

    def viewport(self, width, height):
        """The page's viewport, a phone's (overlay scroll bars) at 600 px and below."""
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": width, "height": height, "deviceScaleFactor": 1,
                                     "mobile": width <= 600})

    def clear_storage(self, origin):
        """Forgets what the page at `origin` stored (local storage, IndexedDB)."""
        self.driver.execute_cdp_cmd("Storage.clearDataForOrigin", {"origin": origin, "storageTypes": "all"})

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def wait_for(self, script, *args, timeout=5.0, message=None):
        """Polls `script` (a function body returning a value) until it is truthy; fails after `timeout`."""
        deadline = time.monotonic() + timeout
        value = None
        while time.monotonic() < deadline:
            value = self.js(script, *args)
            if value:
                return value
            time.sleep(0.05)
        raise AssertionError(message or "timed out waiting for: %s (last %r)" % (script, value))

    def text(self, selector):
        return self.js("return document.querySelector(arguments[0]).textContent", selector)

    def colour(self, selector):
        return self.js("return getComputedStyle(document.querySelector(arguments[0])).color", selector)

    def console(self):
        return self.driver.get_log("browser")

    def quit(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)


def envelope(kind, data, total_packets=True):
    """A frame as the program's session writes it: the envelope with `Data` as binary."""
    packet = {"Type": kind, "Hash": [0] * 32, "Total": 1, "Order": 0}
    if total_packets:
        packet["TotalPackets"] = 1
    packet["Data"] = data if isinstance(data, (bytes, bytearray)) else msgpack.packb(data, use_bin_type=True)
    return msgpack.packb(packet, use_bin_type=True)


def group_key(text):
    """The chat key of a key text: its UTF-8 bytes, cut after 32, zero-filled to 32."""
    return (text.encode("utf-8") + bytes(32))[:32]


def seal(key_text, sender, message, timestamp=1700000000):
    """A chat blob of the record as the program writes it."""
    plain = msgpack.packb({"sender": sender, "message": message, "timestamp": timestamp}, use_bin_type=True)
    nonce = os.urandom(12)
    return nonce + AESGCM(group_key(key_text)).encrypt(nonce, plain, None)


def open_blob(key_text, blob):
    """The record of a chat blob (keys in their order), or an exception."""
    plain = AESGCM(group_key(key_text)).decrypt(blob[:12], blob[12:], None)
    return msgpack.unpackb(plain, raw=False)


def colour_for(name):
    """The sender's colour as "rgb(r, g, b)", by the page's rule: 32-bit FNV-1a over UTF-16 code units,
    the hue h * 137.508 mod 360, HSL 75 % 65 %."""
    h = 2166136261
    units = name.encode("utf-16-le")
    for i in range(0, len(units), 2):
        h ^= units[i] | (units[i + 1] << 8)
        h = (h * 16777619) % 2**32
    hue = (h * 137.508) % 360
    r, g, b = colorsys.hls_to_rgb(hue / 360, 0.65, 0.75)
    return tuple(round(c * 255) for c in (r, g, b))


def rgb_of(text):
    """(r, g, b) of a computed "rgb(r, g, b)" colour."""
    inner = text[text.index("(") + 1:text.index(")")]
    return tuple(round(float(part)) for part in inner.split(",")[:3])


class ScriptedServer:
    """A TLS server on 127.0.0.1:`port` (in its own thread and event loop) that serves the built page and
    the assets of assets/web, and on "/ws" sends the frames a test gives it and keeps what the page sends.
    While `accepting` is false, "/ws" answers 503, so the page stays disconnected."""

    def __init__(self, port, certificate, key):
        self.port = port
        self.accepting = True
        self.received = []
        self.clients = set()
        self.handshakes = 0
        self._context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self._context.load_cert_chain(str(certificate), str(key))
        self._loop = asyncio.new_event_loop()
        self._thread = threading.Thread(target=self._loop.run_forever, daemon=True)
        self._thread.start()
        self._server = None
        self.start()

    def _run(self, coroutine, timeout=10.0):
        return asyncio.run_coroutine_threadsafe(coroutine, self._loop).result(timeout)

    def _file_reply(self, path):
        name = path.split("?", 1)[0]
        if name == "/":
            file = page_path()
        elif name in ("/lib/msgpack.min.js", "/favicon.ico", "/favicon.png", "/logo.png") or (
                name.startswith("/fonts/") and name.count("/") == 2):
            file = ASSETS / name.lstrip("/")
        else:
            return http.HTTPStatus.NOT_FOUND, [], b""
        if not file.is_file():
            return http.HTTPStatus.NOT_FOUND, [], b""
        return http.HTTPStatus.OK, [("Content-Type", CONTENT_TYPES.get(file.suffix, "application/octet-stream"))], \
            file.read_bytes()

    async def _process_request(self, path, headers):
        if path.split("?", 1)[0] != "/ws":
            return self._file_reply(path)
        if not self.accepting:
            return http.HTTPStatus.SERVICE_UNAVAILABLE, [], b""
        return None

    async def _session(self, socket, _path=None):
        self.handshakes += 1
        self.clients.add(socket)
        try:
            async for frame in socket:
                self.received.append(frame)
        except websockets.ConnectionClosed:
            pass
        finally:
            self.clients.discard(socket)

    def start(self):
        async def serve():
            self._server = await websockets.serve(self._session, "127.0.0.1", self.port, ssl=self._context,
                                                  process_request=self._process_request, max_size=None,
                                                  compression=None, ping_interval=None)
        self._run(serve())

    def stop(self):
        """Closes the listener and every session: nothing listens on the port afterwards."""
        async def close():
            if self._server is not None:
                self._server.close()
                # Dropped at once, as by a killed server: no closing handshake to wait for.
                for socket in list(self.clients):
                    socket.transport.abort()
                await asyncio.wait_for(self._server.wait_closed(), 5)
                self._server = None
        self._run(close())

    def send(self, *frames):
        """Sends each frame (bytes: binary, str: text) to every page connected now, in order."""
        async def send_all():
            for frame in frames:
                for socket in list(self.clients):
                    await socket.send(frame)
        self._run(send_all())

    def wait_for_client(self, timeout=5.0):
        deadline = time.monotonic() + timeout
        while not self.clients and time.monotonic() < deadline:
            time.sleep(0.02)
        if not self.clients:
            raise AssertionError("no page connected to /ws within %.0f s" % timeout)

    def wait_for_received(self, count, timeout=5.0):
        deadline = time.monotonic() + timeout
        while len(self.received) < count and time.monotonic() < deadline:
            time.sleep(0.02)
        if len(self.received) < count:
            raise AssertionError("the page sent %d frames, not %d" % (len(self.received), count))
        return self.received[count - 1]

    def close(self):
        try:
            self.stop()
        finally:
            self._loop.call_soon_threadsafe(self._loop.stop)
            self._thread.join(5)
