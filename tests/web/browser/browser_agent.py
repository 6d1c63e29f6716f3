#!/usr/bin/python3
"""A headless chromium on the web viewer's page that a whole-program test drives one command at a time.

  browser_agent.py --url URL --cert PEM --commands FILE --answers FILE [--seconds S]

Opens URL trusting only the certificate in PEM, then reads FILE for new lines, each a JSON command, and
appends one JSON answer line per command to the answers file, flushed at once:

  {"id": n, "js": "return ..."}            the script's value            -> {"id": n, "value": ...}
  {"id": n, "keys": [element id, text]}    typed into the element (a trailing "\\n" is Enter)
  {"id": n, "shot": path}                  a screenshot of the viewport
  {"id": n, "chat": [key, sender, message]}  a group chat datagram, as another instance sends it, to
                                           the program's feed port 127.0.0.1:3650 from 127.0.0.3
  {"id": n, "quit": true}                  ends

A failed command answers {"id": n, "error": text}. Ends after S seconds (default 170) or on SIGTERM.
"""
import argparse
import json
import os
import signal
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import msgpack  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

import page_support as ps  # noqa: E402


def chat_datagram(key, sender, message):
    packet = {"Type": "chat", "Hash": [0] * 32, "Total": 1, "Order": 0, "TotalPackets": 1,
              "Data": ps.seal(key, sender, message, int(time.time()))}
    return b"\x05" + msgpack.packb(packet, use_bin_type=True)


def run(browser, command):
    if "js" in command:
        return browser.js(command["js"])
    if "keys" in command:
        element_id, text = command["keys"]
        element = browser.driver.find_element(By.ID, element_id)
        element.send_keys(text.replace("\n", Keys.ENTER))
        return True
    if "shot" in command:
        browser.driver.save_screenshot(command["shot"])
        return True
    if "chat" in command:
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sender:
            sender.bind(("127.0.0.3", 0))
            sender.sendto(chat_datagram(*command["chat"]), ("127.0.0.1", 3650))
        return True
    raise ValueError("unknown command %r" % command)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--url", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--commands", required=True)
    parser.add_argument("--answers", required=True)
    parser.add_argument("--seconds", type=float, default=170.0)
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    deadline = time.monotonic() + args.seconds
    browser = ps.Browser(args.cert)
    try:
        browser.driver.get(args.url)
        done = 0
        with open(args.answers, "a", encoding="utf-8") as answers:
            while time.monotonic() < deadline:
                try:
                    with open(args.commands, encoding="utf-8") as commands:
                        lines = commands.read().split("\n")
                except FileNotFoundError:
                    lines = []
                # The last piece is a line still being written (or empty).
                fresh = lines[done:-1]
                if not fresh:
                    time.sleep(0.02)
                    continue
                for line in fresh:
                    done += 1
                    command = json.loads(line)
                    if command.get("quit"):
                        answers.write(json.dumps({"id": command["id"], "value": True}) + "\n")
                        answers.flush()
                        return 0
                    try:
                        answer = {"id": command["id"], "value": run(browser, command)}
                    except Exception as error:  # noqa: BLE001 - every failure is the answer
                        answer = {"id": command["id"], "error": repr(error)}
                    answers.write(json.dumps(answer) + "\n")
                    answers.flush()
    finally:
        browser.quit()
    return 0


if __name__ == "__main__":
    sys.exit(main())
