"""Synthetic tracks: waveform cache layout, beat grid and cues of the feed simulator."""

import hashlib
import math
import struct
import unittest

import brv_reader  # noqa: F401  (puts the simulator's package on the path)
from feedsim import tracks


def parse_rwf(data):
    """The waveform cache file as the waveform view reads it."""
    word0, channels, sample_rate, samples_per_pixel, word4, length = struct.unpack_from("<6i", data, 0)
    peaks_size = length * channels * 2
    peaks = struct.unpack_from(f"<{peaks_size}b", data, 24)
    tail = data[24 + peaks_size:]
    colours = None
    if len(tail) > 8 and tail[:4] == b"CLRS":
        (count,) = struct.unpack_from("<i", tail, 4)
        colours = tail[8:8 + 3 * count]
    return {"word0": word0, "channels": channels, "sample_rate": sample_rate,
            "samples_per_pixel": samples_per_pixel, "word4": word4, "length": length,
            "peaks": peaks, "colours": colours, "size": len(data), "colour_count": count}


TRACK_CASES = [(1, 1, 0, 124.0, None), (2, 3, 1, 90.0, None), (9, 6, 4, 174.0, None), (1, 1, 0, 124.0, 8.0),
               (5, 2, 0, 128.0, 0.004)]


class WaveformLayoutTest(unittest.TestCase):
    def test_rwf_follows_the_cache_layout(self):
        for seed, deck, index, tempo, length in TRACK_CASES:
            track = tracks.make_track(seed, deck, index, tempo, length=length)
            with self.subTest(title=track.title, length=track.length):
                rwf = parse_rwf(tracks.rwf_bytes(track))
                self.assertEqual((rwf["channels"], rwf["sample_rate"], rwf["samples_per_pixel"]),
                                 (tracks.CHANNELS, tracks.SAMPLE_RATE, tracks.SAMPLES_PER_PIXEL))
                self.assertGreaterEqual(rwf["length"], 1)
                # The header's duration covers the track to within one peak frame.
                duration = rwf["samples_per_pixel"] * rwf["length"] / rwf["sample_rate"]
                self.assertGreaterEqual(duration, track.length)
                self.assertLess(duration - track.length, rwf["samples_per_pixel"] / rwf["sample_rate"])
                # A colour per frame and nothing after the block.
                self.assertEqual(rwf["colour_count"], rwf["length"])
                self.assertEqual(rwf["size"], 24 + 2 * rwf["length"] * rwf["channels"] + 8 + 3 * rwf["length"])
                lows, highs = rwf["peaks"][0::2], rwf["peaks"][1::2]
                self.assertTrue(all(-127 <= low <= 0 <= high <= 127 for low, high in zip(lows, highs)))
                if track.length > 1.0:
                    self.assertGreater(max(highs), 60)  # a waveform worth drawing, not silence

    def test_peaks_follow_the_beat(self):
        track = tracks.make_track(3, 1, 0, 120.0)
        rwf = parse_rwf(tracks.rwf_bytes(track))
        fps = rwf["sample_rate"] / rwf["samples_per_pixel"]
        highs = rwf["peaks"][1::2 * rwf["channels"]]
        # The first frame at or after each beat against the frame half a beat later.
        on_beat = [highs[math.ceil(track.grid_time(b) * fps)] for b in range(8, 40)]
        off_beat = [highs[math.ceil(track.grid_time(b + 0.5) * fps)] for b in range(8, 40)]
        self.assertGreater(min(on_beat), max(off_beat))

    def test_same_track_gives_same_bytes(self):
        a = tracks.make_track(4, 2, 1, 124.0)
        b = tracks.make_track(4, 2, 1, 124.0)
        self.assertEqual(a, b)
        self.assertEqual(tracks.rwf_bytes(a), tracks.rwf_bytes(b))


class TrackDataTest(unittest.TestCase):
    def test_keys_are_md5_of_the_title_and_differ_between_tracks(self):
        seen = set()
        for deck in range(1, 7):
            for index in range(5):
                track = tracks.make_track(1, deck, index, 124.0)
                self.assertEqual(track.key, hashlib.md5(track.title.encode()).hexdigest())
                self.assertRegex(track.key, "^[0-9a-f]{32}$")
                seen.add(track.key)
                self.assertEqual(track.bpm, 124.0 + 0.5 * (deck - 1))
        self.assertEqual(len(seen), 30)

    def test_beat_grid_spans_the_track(self):
        for seed, deck, index, tempo, length in TRACK_CASES[:4]:
            track = tracks.make_track(seed, deck, index, tempo, length=length)
            with self.subTest(title=track.title):
                grid = tracks.beatgrid_fields(track)
                first, last = grid["Markers"]
                self.assertEqual(grid["Hash"], track.key)
                self.assertEqual((first["Position"], first["Terminal"], first["Bpm"]),
                                 (track.first_beat, False, track.bpm))
                self.assertEqual(first["BeatsToNext"], grid["Total"])
                self.assertTrue(last["Terminal"])
                # The marker spacing agrees with the tempo, and the last marker lies in the track.
                self.assertAlmostEqual((last["Position"] - first["Position"]) / first["BeatsToNext"],
                                       60.0 / track.bpm, places=9)
                self.assertLessEqual(last["Position"], track.length)
                self.assertGreater(track.length - last["Position"], -1e-9)
                self.assertLess(track.length - last["Position"], 60.0 / track.bpm + 1e-9)

    def test_cues_lie_on_bars_inside_the_track(self):
        track = tracks.make_track(2, 4, 0, 126.0)
        cues = tracks.cues_fields(track)
        self.assertEqual(cues["Hash"], track.key)
        self.assertEqual([c["Hotcue"] for c in cues["Cues"]], [True] * 8 + [False])
        hot_times = [c["Time"] for c in cues["Cues"][:8]]
        self.assertEqual(hot_times, sorted(set(hot_times)), "hot cues 1 to 8 lie apart, in order")
        self.assertEqual(hot_times, [tracks.hot_cue_time(track, n) for n in range(1, 9)])
        for cue in cues["Cues"]:
            beats = track.grid_position(cue["Time"])
            self.assertAlmostEqual(beats / 4, round(beats / 4), places=6)
            self.assertTrue(0 <= cue["Time"] < track.length)
            self.assertTrue(cue["Name"])


if __name__ == "__main__":
    unittest.main()
