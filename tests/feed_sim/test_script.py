"""The scripted feed on a fake time line, and the request handling of the runner without sockets."""

import math
import unittest

import brv_reader
from brv_reader import records
from feedsim import runner
from feedsim import script as feed_script
from feedsim import tracks


def play(config, until, step=feed_script.TICK_SECONDS):
    """Every datagram of a script from 0 to `until`, advanced tick by tick so nothing is skipped."""
    feed = feed_script.FeedScript(config)
    out = []
    for i in range(int(round(until / step)) + 1):
        for source, data in feed.advance(i * step):
            kind, fields = brv_reader.read_datagram(data)
            out.append((source, kind, fields, data))
    return feed, out


def of_kind(datagrams, kind, deck=None):
    return [f for _, k, f, _ in datagrams if k == kind and (deck is None or f["Deck"] == deck)]


class SteadyFeedTest(unittest.TestCase):
    def test_one_second_of_four_decks(self):
        config = feed_script.Config(decks=4, mode="steady", tempo=124.0, seed=5)
        feed, datagrams = play(config, 1.0)
        for deck in range(1, 5):
            with self.subTest(deck=deck):
                times = of_kind(datagrams, records.KIND_TIME, deck)
                self.assertEqual(len(times), 26)  # ticks at 0, 0.04, ... 1.0: 25 a second
                steps = [b["Position"] - a["Position"] for a, b in zip(times, times[1:])]
                self.assertTrue(all(math.isclose(s, 0.04, abs_tol=1e-9) for s in steps))
                track = feed.track_of_deck(deck)
                for t in times:
                    self.assertEqual((t["BPM"], t["Length"], t["Pitch"]), (124.0 + 0.5 * (deck - 1),
                                                                           track.length, 1.0))
                    self.assertAlmostEqual(t["Position2"], (t["Position"] - track.first_beat) * t["BPM"] / 60)
                    self.assertEqual(t["Beat"], math.floor(t["Position2"]) % 4 + 1)
                    self.assertAlmostEqual(t["NormalizedPosition"], t["Position"] / track.length)
                # Metadata comes before the deck's first time packet.
                first_meta = next(i for i, (_, k, f, _) in enumerate(datagrams)
                                  if k == records.KIND_METADATA and f["Deck"] == deck)
                first_time = next(i for i, (_, k, f, _) in enumerate(datagrams)
                                  if k == records.KIND_TIME and f["Deck"] == deck)
                self.assertLess(first_meta, first_time)
                self.assertEqual(of_kind(datagrams, records.KIND_METADATA, deck)[0]["Title"], track.title)
        beats = {t["Beat"] for t in of_kind(datagrams, records.KIND_TIME)}
        self.assertEqual(beats, {1, 2, 3, 4})
        controls = [(s, f) for s, k, f, _ in datagrams if k == records.KIND_CONTROL]
        self.assertEqual(len(controls), 13)
        for source, control in controls:
            self.assertEqual(source, feed_script.MIXER)
            self.assertEqual([control[f"Upfader{c}"] for c in "ABCDEF"], [1.0] * 4 + [0.0] * 2)
            self.assertEqual(control["Crossfader"], 0.5)
        self.assertEqual(of_kind(datagrams, records.KIND_DECK_EVENT), [])

    def test_encodings_rotate_or_stay_fixed(self):
        for encoding, forms in (("rotate", ["name", "position", "array"]), ("array", ["array"] * 3),
                                ("position", ["position"] * 3)):
            with self.subTest(encoding=encoding):
                _, datagrams = play(feed_script.Config(decks=2, mode="steady", encoding=encoding), 0.2)
                seen = []
                for _, _, _, data in datagrams:
                    value = brv_reader.unpack(data[1:])
                    seen.append("array" if isinstance(value, list)
                                else "name" if isinstance(next(iter(value)), str) else "position")
                self.assertEqual(seen[:9], forms * 3)

    def test_a_deck_loads_its_next_track_when_one_ends(self):
        feed = feed_script.FeedScript(feed_script.Config(decks=2, mode="steady", seed=11))
        first = feed.track_of_deck(2)
        remaining = first.length - feed.players[1].position
        feed.advance(remaining - 0.3)  # caught up silently
        out = [brv_reader.read_datagram(d) for _, d in feed.advance(remaining + 0.3)]
        second = feed.track_of_deck(2)
        self.assertEqual(second.index, 1)
        self.assertNotEqual(second.key, first.key)
        titles = [f["Title"] for k, f in out if k == records.KIND_METADATA and f["Deck"] == 2]
        self.assertEqual(titles, [second.title])
        positions = [f["Position"] for k, f in out if k == records.KIND_TIME and f["Deck"] == 2]
        self.assertGreater(positions[0], first.length - 0.35)
        self.assertLess(positions[-1], 0.35)

    def test_same_seed_same_feed(self):
        a = [d for _, _, _, d in play(feed_script.Config(seed=3), 3.0)[1]]
        b = [d for _, _, _, d in play(feed_script.Config(seed=3), 3.0)[1]]
        c = [d for _, _, _, d in play(feed_script.Config(seed=4), 3.0)[1]]
        self.assertEqual(a, b)
        self.assertNotEqual(a, c)

    def test_bad_configs_are_refused(self):
        for config in (feed_script.Config(decks=0), feed_script.Config(decks=7), feed_script.Config(mode="x"),
                       feed_script.Config(tempo=float("nan")), feed_script.Config(encoding="json")):
            with self.subTest(config=config):
                with self.assertRaises(ValueError):
                    feed_script.FeedScript(config)


class SweepFeedTest(unittest.TestCase):
    def test_every_upfader_travels_down_and_up_while_the_decks_play_on(self):
        feed, datagrams = play(feed_script.Config(decks=4, mode="sweep", seed=2), 8.0)
        controls = of_kind(datagrams, records.KIND_CONTROL)
        self.assertEqual(len(controls), 101)  # 12.5 a second
        for deck, letter in enumerate("ABCD"):
            with self.subTest(deck=deck + 1):
                levels = [c[f"Upfader{letter}"] for c in controls]
                self.assertTrue(all(0.0 <= level <= 1.0 for level in levels))
                self.assertLess(min(levels), 0.05)
                self.assertGreater(max(levels), 0.95)
                # A quarter of a sweep behind the deck before it.
                self.assertAlmostEqual(levels[0], abs(2.0 * (deck / 4) - 1.0))
        for earlier, later in zip(controls, controls[1:]):
            self.assertNotEqual([earlier[f"Upfader{c}"] for c in "ABCD"], [later[f"Upfader{c}"] for c in "ABCD"])
        self.assertTrue(all((c["UpfaderE"], c["UpfaderF"], c["Crossfader"]) == (0.0, 0.0, 0.5) for c in controls))
        self.assertEqual(of_kind(datagrams, records.KIND_DECK_EVENT), [])
        times = of_kind(datagrams, records.KIND_TIME, 1)
        self.assertTrue(all(math.isclose(b["Position"] - a["Position"], 0.04, abs_tol=1e-9)
                            for a, b in zip(times, times[1:])))


class MixFeedTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.feed, cls.datagrams = play(feed_script.Config(decks=4, mode="mix", seed=2), 140.0)

    def test_loops_enter_wrap_and_exit(self):
        events = [(i, f) for i, (_, k, f, _) in enumerate(self.datagrams) if k == records.KIND_DECK_EVENT]
        enters = [(i, f) for i, f in events if f["Event"] == "loop_enter"]
        self.assertGreaterEqual(len(enters), 4)
        self.assertTrue(any(len(f["Values"]) == 1 for _, f in enters))
        self.assertTrue(any(len(f["Values"]) == 2 for _, f in enters))
        complete = 0
        for start, enter in enters:
            deck = enter["Deck"]
            exit_at = next((i for i, f in events if i > start and f["Deck"] == deck), None)
            if exit_at is None:
                continue  # still looping when the recording ends
            complete += 1
            with self.subTest(deck=deck, at=start):
                self.assertEqual(self.datagrams[exit_at][2], {"Event": "loop_exit", "Deck": deck, "Values": []})
                times = [f for _, k, f, _ in self.datagrams[start:exit_at]
                         if k == records.KIND_TIME and f["Deck"] == deck]
                if len(enter["Values"]) == 1:
                    length = enter["Values"][0] * 60.0 / times[0]["BPM"]
                else:
                    length = enter["Values"][1] - enter["Values"][0]
                    self.assertLessEqual(enter["Values"][0], times[0]["Position"])
                jumps = [b["Position"] - a["Position"] for a, b in zip(times, times[1:])
                         if b["Position"] < a["Position"]]
                self.assertGreaterEqual(len(jumps), 1)
                for jump in jumps:
                    self.assertAlmostEqual(jump, 0.04 - length, places=6)
        self.assertGreaterEqual(complete, 4)

    def test_the_mixer_hands_over_from_deck_to_deck(self):
        controls = {round(i * 0.08, 2): f for i, f in enumerate(of_kind(self.datagrams, records.KIND_CONTROL))}
        expectations = [(10.0, [1, 0, 0, 0], 0.0), (28.0, [0.5, 0.5, 0, 0], 0.5), (40.0, [0, 1, 0, 0], 1.0),
                        (72.0, [0, 0, 1, 0], 0.0), (104.0, [0, 0, 0, 1], 1.0), (136.0, [1, 0, 0, 0], 0.0)]
        for at, upfaders, crossfader in expectations:
            with self.subTest(at=at):
                control = controls[at]
                self.assertEqual([control[f"Upfader{c}"] for c in "ABCD"], upfaders)
                self.assertEqual((control["UpfaderE"], control["UpfaderF"]), (0.0, 0.0))
                self.assertAlmostEqual(control["Crossfader"], crossfader)
        self.assertTrue(all(0.0 <= c["Crossfader"] <= 1.0 for c in controls.values()))


class DeckCommandTest(unittest.TestCase):
    def test_transport_and_hot_cues_move_the_playhead_as_a_players_would(self):
        # (case, commands as (command, value), then: position (None: played on from where it was), playing)
        cases = [
            ("hot cue 3", [("hotcue", 3)], "hot3", True),
            ("hot cue 8", [("hotcue", 8)], "hot8", True),
            ("pause", [("play", 0)], None, False),
            ("pause and play", [("play", 0), ("play", 0)], None, True),
            ("cue", [("cue", 0)], "cue", False),
            ("cue then hot cue 1", [("cue", 0), ("hotcue", 1)], "hot1", True),
            ("hot cue 9 does nothing", [("hotcue", 9)], None, True),
            ("an unknown command does nothing", [("eject", 0)], None, True),
        ]
        for name, commands, where, playing in cases:
            with self.subTest(name):
                feed = feed_script.FeedScript(feed_script.Config(decks=2, mode="steady", seed=6))
                feed.advance(1.0)
                before = feed.players[1].position
                track = feed.track_of_deck(2)
                for command, value in commands:
                    feed.deck_command(2, command, value)
                times = [f for k, f in (brv_reader.read_datagram(d) for _, d in feed.advance(1.2))
                         if k == records.KIND_TIME and f["Deck"] == 2]
                start = {None: before, "cue": tracks.cue_point(track), "hot1": tracks.hot_cue_time(track, 1),
                         "hot3": tracks.hot_cue_time(track, 3), "hot8": tracks.hot_cue_time(track, 8)}[where]
                self.assertAlmostEqual(times[0]["Position"], start + (0.04 if playing else 0.0), places=6)
                self.assertAlmostEqual(times[-1]["Position"] - times[0]["Position"], 0.16 if playing else 0.0,
                                       places=6)
                # The other deck plays on untouched.
                self.assertTrue(feed.players[0].playing)
        self.assertIsNone(feed.deck_command(3, "play", 0))

    def test_a_jump_out_of_a_loop_reports_the_loop_left(self):
        feed = feed_script.FeedScript(feed_script.Config(decks=1, mode="steady", seed=6))
        feed.advance(1.0)
        self.assertIsNotNone(feed.players[0].start_loop(beats=4, wraps=3, by_bounds=False))
        feed.deck_command(1, "hotcue", 2)
        events = [f for k, f in (brv_reader.read_datagram(d) for _, d in feed.advance(1.04))
                  if k == records.KIND_DECK_EVENT]
        self.assertEqual(events, [{"Event": "loop_exit", "Deck": 1, "Values": []}])
        self.assertIsNone(feed.players[0].loop)


class FakeClock:
    def __init__(self):
        self.now = 100.0

    def __call__(self):
        return self.now


class RequestHandlingTest(unittest.TestCase):
    def setUp(self):
        self.clock = FakeClock()
        self.feed = feed_script.FeedScript(feed_script.Config(decks=3, mode="steady"))
        self.sim = runner.FeedRunner(self.feed, "127.0.0.1", 3655, "127.0.0.3", clock=self.clock)

    def pending(self):
        return list(self.sim._pending)

    def test_a_request_queues_the_three_transfers_to_the_requesters_feed_port(self):
        self.sim.handle_request(bytes([3, 2]), ("127.0.0.9", 40000))
        queued = self.pending()
        self.assertTrue(queued)
        self.assertEqual({address for _, address in queued}, {("127.0.0.9", 3655)})
        transfers = brv_reader.Transfers()
        for data, _ in queued:
            kind, packet = brv_reader.read_datagram(data)
            self.assertEqual(kind, records.KIND_DATA)
            transfers.add(packet)
        key = self.feed.track_of_deck(2).key
        self.assertEqual(set(transfers.completed), {("waveform", key), ("cues", key), ("beatgrid", key)})

    def test_repeated_unknown_and_foreign_requests(self):
        with self.assertLogs("feed-sim", level="DEBUG") as logs:
            for payload in (bytes([9]), bytes([3]), bytes([3, 0]), bytes([3, 4]),
                            bytes([4, 0x93, 0xa1, 0x78, 0, 1])):
                self.sim.handle_request(payload, ("127.0.0.1", 40000))
        warnings = [r.getMessage() for r in logs.records if r.levelname == "WARNING"]
        self.assertEqual(warnings, [f"Ignoring waveform request from 127.0.0.1 for deck {d}: decks are 1 to 3"
                                    for d in (0, 4)])
        self.assertEqual(self.pending(), [])
        self.sim.handle_request(bytes([3, 1]), ("127.0.0.1", 40000))
        first = len(self.pending())
        self.clock.now += 1.0  # the program's second copy, sent to the other port
        self.sim.handle_request(bytes([3, 1]), ("127.0.0.1", 40001))
        self.assertEqual(len(self.pending()), first)
        self.sim.handle_request(bytes([3, 3]), ("127.0.0.1", 40000))  # another deck is a new request
        self.assertGreater(len(self.pending()), first)
        self.clock.now += 2.5
        before = len(self.pending())
        self.sim.handle_request(bytes([3, 1]), ("127.0.0.1", 40000))
        self.assertGreater(len(self.pending()), before)
        self.assertEqual(self.sim.requests_answered, 3)

    def test_deck_commands_in_the_programs_form_reach_the_deck(self):
        # The Control window's "Hot 3" for a deck fed by gateway deck 1, byte for byte.
        self.sim.handle_request(bytes.fromhex("0493a6686f746375650301"), ("127.0.0.1", 40000))
        self.assertAlmostEqual(self.feed.players[0].position, tracks.hot_cue_time(self.feed.track_of_deck(1), 3))
        self.assertEqual(records.parse_deck_command(records.deck_command_datagram("cue", 0, 2)), ("cue", 0, 2))
        # (datagram) none of which is a command: a deck event map, bad MessagePack, trailing bytes, a bool
        for payload in (bytes([4, 0x83]), bytes([4, 0xc1]), bytes.fromhex("0493a4706c6179000100"),
                        bytes.fromhex("0493a4706c6179c301"), bytes([4])):
            with self.subTest(payload=payload.hex()):
                self.assertIsNone(records.parse_deck_command(payload))
        self.assertEqual(self.pending(), [])

    def test_with_transfers_off_a_request_is_logged_and_not_answered(self):
        sim = runner.FeedRunner(self.feed, "127.0.0.1", 3655, "127.0.0.3", clock=self.clock, transfers="off")
        with self.assertLogs("feed-sim", level="INFO") as logs:
            sim.handle_request(bytes([3, 1]), ("127.0.0.1", 40000))
        self.assertEqual(list(sim._pending), [])
        self.assertEqual(sim.requests_answered, 0)
        self.assertIn("transfers are off", logs.output[0])

    def test_the_feed_port_is_left_to_a_receiver_on_this_host(self):
        for host, shared in (("127.0.0.1", True), ("127.0.0.5", True), ("239.0.0.1", True),
                             ("255.255.255.255", True), ("192.0.2.10", False)):
            with self.subTest(host=host):
                self.assertEqual(runner.feed_port_shared_with_receiver(host), shared)


if __name__ == "__main__":
    unittest.main()
