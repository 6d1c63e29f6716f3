#!/usr/bin/python3
"""The web viewer page's own costs in headless chromium, against the browser tests' scripted TLS server
on 127.0.0.1:8443 (a fixed port: run it inside a network namespace of its own):

  tests/support/netns-run /usr/bin/python3 bench/web/page_bench.py --page build/src/web/page/index.html

Prints:
- the page's time per "deck" frame: its message handler (decode, dispatch, the card's texts) called on
  1,000 deck frames of four decks in one loop, and the same handler's time summed over 1,000 deck frames
  that arrive on the socket (performance.now, whose steps are coarse outside an isolated page: the loop's
  figure is the precise one);
- its JS heap (performance.memory with --enable-precise-memory-info, after a forced collection) with the
  chat list full (200 lines), and again after 10,000 chat lines and 100,000 frames in all.
Exits 1 when a figure is over its bound (0.2 ms a frame; 5 MB of growth).
"""
import argparse
import os
import pathlib
import statistics
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve()
sys.path.insert(0, str(HERE.parents[2] / "tests" / "web" / "browser"))

import page_support as ps  # noqa: E402

PORT = 8443
FRAME_BOUND_MS = 0.2
HEAP_BOUND_BYTES = 5 * 1024 * 1024

# Keeps the page's message handler reachable and times each call of it.
HANDLER_PROBE = """
(() => {
  const native = Object.getOwnPropertyDescriptor(WebSocket.prototype, "onmessage");
  window.__qmFrameTimes = [];
  Object.defineProperty(WebSocket.prototype, "onmessage", {
    configurable: true,
    get() { return native.get.call(this); },
    set(handler) {
      window.__qmHandler = handler;
      native.set.call(this, function (event) {
        const start = performance.now();
        handler.call(this, event);
        window.__qmFrameTimes.push(performance.now() - start);
      });
    },
  });
})();
"""


def deck_frame(i):
    deck = i % 4 + 1
    seconds = i // 4
    return ps.envelope("deck", {"deck": deck, "title": "Track %d" % deck, "elapsed": seconds / 25.0,
                                "remaining": 300 - seconds / 25.0, "hour": 0, "minute": (seconds // 1500) % 60,
                                "second": (seconds // 25) % 60, "frame": seconds % 25})


def heap(browser):
    return browser.js("window.gc(); window.gc(); return performance.memory.usedJSHeapSize")


def wait_rows(browser, text, timeout=60):
    browser.wait_for("const r = document.querySelector('#chat-messages').lastElementChild;"
                     "return !!r && r.textContent === arguments[0]", text, timeout=timeout)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--page", required=True, help="the page as the build wrote it")
    args = parser.parse_args()
    os.environ["QM_WEB_PAGE"] = str(pathlib.Path(args.page).resolve())
    scratch = tempfile.TemporaryDirectory(prefix="qm-web-page-bench-")
    cert, key = ps.make_certificate(pathlib.Path(scratch.name))
    server = ps.ScriptedServer(PORT, cert, key)
    browser = ps.Browser(cert, extra_args=["--enable-precise-memory-info", "--js-flags=--expose-gc"])
    failed = False
    try:
        browser.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": HANDLER_PROBE})
        browser.driver.get("https://127.0.0.1:%d/" % PORT)
        browser.wait_for("return document.getElementById('status').textContent === '● Connected'")
        server.wait_for_client()
        server.send(ps.envelope("mode", {"mode": 1}))
        browser.wait_for("return document.documentElement.dataset.mode === '1'")

        # The handler in a loop over 1,000 deck frames (after 200 to warm it up).
        frames = [list(deck_frame(i)) for i in range(1200)]
        per_frame = browser.js("""
            const frames = arguments[0].map(f => new Uint8Array(f).buffer);
            const call = (f) => window.__qmHandler.call(null, {data: f});
            for (let i = 0; i < 200; i++) call(frames[i]);
            const runs = [];
            for (let run = 0; run < 5; run++) {
              const start = performance.now();
              for (let i = 200; i < 1200; i++) call(frames[i]);
              runs.push((performance.now() - start) / 1000);
            }
            return runs;""", frames)
        loop_ms = statistics.median(per_frame)
        print("deck frame, handler in a loop: %.4f ms (median of 5 runs of 1,000; runs %s)"
              % (loop_ms, ", ".join("%.4f" % r for r in per_frame)))
        failed |= loop_ms > FRAME_BOUND_MS

        # The same frames on the socket.
        browser.js("window.__qmFrameTimes = []")
        server.send(*[deck_frame(i) for i in range(1000)])
        browser.wait_for("return window.__qmFrameTimes.length >= 1000", timeout=30)
        times = browser.js("return window.__qmFrameTimes.slice(0, 1000)")
        print("deck frame, from the socket: mean %.4f ms, p99 %.3f ms over %d frames"
              % (statistics.mean(times), sorted(times)[int(len(times) * 0.99) - 1], len(times)))

        # The heap: the chat list full, then 9,800 lines and 100,000 frames more.
        server.send(*[ps.envelope("chat", ps.seal("", "bench", "line %d" % i)) for i in range(200)])
        wait_rows(browser, "bench: line 199")
        time.sleep(0.5)
        before = heap(browser)
        sent_frames = 1000 + 1200
        line = 200
        started = time.monotonic()
        while line < 10000 or sent_frames < 100000:
            batch = []
            for _ in range(200):
                if line < 10000:
                    batch.append(ps.envelope("chat", ps.seal("", "bench", "line %d" % line)))
                    line += 1
            for i in range(2000):
                if sent_frames < 100000:
                    batch.append(deck_frame(sent_frames) if i % 5 else
                                 ps.envelope("timecode", {"hour": 1, "minute": 2, "second": i % 60, "frame": 3}))
                    sent_frames += 1
            server.send(*batch)
        # Every frame handled: the marker after the last of them shows, and the last line.
        server.send(ps.envelope("timecode", {"hour": 23, "minute": 59, "second": 59, "frame": 24}))
        browser.wait_for("return document.getElementById('timecode').textContent === '23:59:59:24'", timeout=60)
        wait_rows(browser, "bench: line 9999")
        rows = browser.js("return document.getElementById('chat-messages').childElementCount")
        time.sleep(0.5)
        after = heap(browser)
        print("JS heap: %.2f MB with 200 chat lines, %.2f MB after 10,000 lines and %d frames in all (%+.2f MB; "
              "%d rows kept; %.1f s)" % (before / 2**20, after / 2**20, sent_frames + 10000, (after - before) / 2**20,
                                          rows, time.monotonic() - started))
        failed |= after - before > HEAP_BOUND_BYTES or rows != 200
    finally:
        browser.quit()
        server.close()
        scratch.cleanup()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
