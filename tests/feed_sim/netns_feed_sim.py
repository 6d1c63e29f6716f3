"""The feed simulator on real sockets, run inside a private network namespace (tests/support/netns-run)."""

import os
import queue
import signal
import socket
import subprocess
import threading
import time
import unittest

import brv_reader
from brv_reader import records
from feedsim import tracks

PYTHON = "/usr/bin/python3"
FEED_PORT = 3650
SIM_ADDRESS = "127.0.0.3"
TEMPO = 126.0
SEED = 8
DEADLINE_SECONDS = 15.0


@unittest.skipUnless(os.environ.get("QM_IN_NETNS") == "1", "binds fixed ports: run through tests/support/netns-run")
class FeedSimOnLoopbackTest(unittest.TestCase):
    def start_sim(self, *extra):
        process = subprocess.Popen(
            [PYTHON, brv_reader.FEED_SIM, "--host", "127.0.0.1", "--port", str(FEED_PORT), "--decks", "3",
             "--mode", "steady", "--tempo", str(TEMPO), "--seed", str(SEED), *extra],
            stderr=subprocess.PIPE, text=True)
        lines = queue.Queue()
        log = []

        def pump():
            for line in process.stderr:
                log.append(line)
                lines.put(line)

        reader = threading.Thread(target=pump, daemon=True)
        reader.start()

        def stop():
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
            process.wait(timeout=10)
            reader.join(timeout=5)
            process.stderr.close()

        self.addCleanup(stop)
        end = time.monotonic() + DEADLINE_SECONDS
        while time.monotonic() < end:
            try:
                line = lines.get(timeout=0.5)
            except queue.Empty:
                self.assertIsNone(process.poll(), "".join(log))
                continue
            if "waveform requests on" in line:
                return process, log, stop
        self.fail("the simulator did not start: " + "".join(log))

    def receiver(self):
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
        sock.bind(("127.0.0.1", FEED_PORT))
        sock.settimeout(0.2)
        self.addCleanup(sock.close)
        return sock

    def request_transfers(self, sock, deck, port, before=(), mixer_apart=False):
        """Asks for a deck's transfers (again every second until they come) and reassembles them."""
        transfers = brv_reader.Transfers()
        feed = []
        end = time.monotonic() + DEADLINE_SECONDS
        next_request = 0.0
        while len(transfers.completed) < 3 and time.monotonic() < end:
            if time.monotonic() >= next_request:
                for payload in before:
                    sock.sendto(payload, (SIM_ADDRESS, port))
                sock.sendto(records.waveform_request_datagram(deck), (SIM_ADDRESS, port))
                next_request = time.monotonic() + 1.0
            try:
                data, sender = sock.recvfrom(65536)
            except socket.timeout:
                continue
            kind, fields = brv_reader.read_datagram(data)
            self.assertEqual(sender[0], "127.0.0.4" if kind == records.KIND_CONTROL and mixer_apart else SIM_ADDRESS)
            if kind == records.KIND_DATA:
                transfers.add(fields)
            else:
                feed.append((kind, fields))
        return transfers.completed, feed

    def check_transfers(self, completed, deck):
        track = tracks.make_track(SEED, deck, 0, TEMPO)
        key = records.track_key(track.title)
        self.assertEqual(set(completed), {("waveform", key), ("cues", key), ("beatgrid", key)})
        waveform = brv_reader.read_record("WaveformData", brv_reader.unpack(completed[("waveform", key)]))
        self.assertEqual(waveform["Hash"], key)
        self.assertEqual(waveform["Data"], tracks.rwf_bytes(track))
        cues = brv_reader.read_record("BrvCuesPayload", brv_reader.unpack(completed[("cues", key)]))
        self.assertEqual(len(cues["Cues"]), len(tracks.cues_fields(track)["Cues"]))
        grid = brv_reader.read_record("BeatgridPayload", brv_reader.unpack(completed[("beatgrid", key)]))
        self.assertEqual((grid["Hash"], grid["Total"]), (key, track.beat_count))
        self.assertEqual(grid["Markers"][0]["Bpm"], track.bpm)

    def test_feed_arrives_and_a_request_at_port_7000_is_answered(self):
        sock = self.receiver()
        _, log, stop = self.start_sim()
        completed, feed = self.request_transfers(sock, 2, 7000, before=[bytes([3, 9]), bytes([9])])
        self.check_transfers(completed, 2)
        titles = {f["Deck"]: f["Title"] for k, f in feed if k == records.KIND_METADATA}
        self.assertEqual(titles, {d: tracks.make_track(SEED, d, 0, TEMPO).title for d in (1, 2, 3)})
        times = [f for k, f in feed if k == records.KIND_TIME]
        self.assertEqual({f["Deck"] for f in times}, {1, 2, 3})
        self.assertEqual({f["Deck"]: f["BPM"] for f in times}, {1: TEMPO, 2: TEMPO + 0.5, 3: TEMPO + 1.0})
        self.assertTrue(any(k == records.KIND_CONTROL for k, _ in feed))
        stop()
        text = "".join(log)
        self.assertIn("Ignoring waveform request from 127.0.0.1 for deck 9: decks are 1 to 3", text)
        self.assertIn("Not listening on 127.0.0.3:3650", text)
        self.assertIn("Stopped:", text)

    def test_a_hot_cue_at_port_7000_moves_the_decks_playhead(self):
        sock = self.receiver()
        _, log, stop = self.start_sim()
        at = tracks.hot_cue_time(tracks.make_track(SEED, 2, 0, TEMPO), 6)
        sock.sendto(records.deck_command_datagram("hotcue", 6, 2), (SIM_ADDRESS, 7000))
        positions = []
        end = time.monotonic() + DEADLINE_SECONDS
        while time.monotonic() < end and not (positions and abs(positions[-1] - at) < 0.5):
            try:
                data, _ = sock.recvfrom(65536)
            except socket.timeout:
                continue
            kind, fields = brv_reader.read_datagram(data)
            if kind == records.KIND_TIME and fields["Deck"] == 2:
                positions.append(fields["Position"])
        self.assertTrue(positions and abs(positions[-1] - at) < 0.5, f"{positions[-5:]} never near {at}")
        stop()
        self.assertIn(f"Deck 2 plays from hot cue 6 at {at:.2f} s ('hotcue' from 127.0.0.1)", "".join(log))

    def test_feed_port_requests_and_a_separate_mixer_source(self):
        sock = self.receiver()
        process, log, stop = self.start_sim("--feed-port-requests", "on", "--mixer-source", "127.0.0.4",
                                            "--encoding", "array")
        completed, _ = self.request_transfers(sock, 3, FEED_PORT, mixer_apart=True)
        self.check_transfers(completed, 3)
        # Control packets come from the mixer address only; the decks stay on their own.
        senders = {}
        end = time.monotonic() + DEADLINE_SECONDS
        while len(senders) < 2 and time.monotonic() < end:
            try:
                data, sender = sock.recvfrom(65536)
            except socket.timeout:
                continue
            senders.setdefault(data[0], set()).add(sender[0])
            if records.KIND_CONTROL in senders and records.KIND_TIME in senders:
                break
        self.assertEqual(senders.get(records.KIND_CONTROL), {"127.0.0.4"})
        self.assertEqual(senders.get(records.KIND_TIME), {SIM_ADDRESS})
        stop()
        self.assertEqual(process.returncode, 0, "".join(log))

    def test_multicast_group_as_the_host(self):
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(sock.close)
        sock.bind(("0.0.0.0", FEED_PORT))
        sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                        socket.inet_aton("239.0.0.1") + socket.inet_aton("0.0.0.0"))
        sock.settimeout(DEADLINE_SECONDS)
        self.start_sim("--host", "239.0.0.1")
        data, sender = sock.recvfrom(65536)
        self.assertEqual(sender[0], SIM_ADDRESS)
        self.assertIn(data[0], (records.KIND_CONTROL, records.KIND_TIME, records.KIND_METADATA))

    def test_duration_or_a_signal_ends_the_run(self):
        process, log, _ = self.start_sim("--duration", "0.5")
        self.assertEqual(process.wait(timeout=DEADLINE_SECONDS), 0, "".join(log))
        process, log, _ = self.start_sim()
        process.send_signal(signal.SIGINT)
        self.assertEqual(process.wait(timeout=DEADLINE_SECONDS), 0, "".join(log))


if __name__ == "__main__":
    unittest.main()
