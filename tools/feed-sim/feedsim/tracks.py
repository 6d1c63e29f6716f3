"""Synthetic tracks of the feed simulator: metadata, waveform cache bytes, cues and beat grid."""

import dataclasses
import functools
import math
import random
import struct

from . import records

# Waveform resolution: 100 peak frames per second of audio.
SAMPLE_RATE = 44100
SAMPLES_PER_PIXEL = 441
CHANNELS = 2
COLOUR_TAG = b"CLRS"
# Header words the waveform view does not interpret; written as a format version and a zero.
RWF_WORD0 = 1
RWF_WORD4 = 0

BEATS_PER_BAR = 4

_ADJECTIVES = ("Velvet", "Neon", "Hollow", "Amber", "Silent", "Electric", "Midnight", "Copper",
               "Glass", "Solar", "Drifting", "Crimson", "Quiet", "Northern", "Static", "Golden")
_NOUNS = ("Harbor", "Signal", "Orbit", "Garden", "Machine", "Tide", "Skyline", "Engine",
          "Lantern", "Current", "Meridian", "Circuit", "Horizon", "Pulse", "Mirror", "Avenue")
_ARTISTS = ("Marsh Lights", "The Quill Ensemble", "Loop Theory", "Fader Kids", "Delta Sine",
            "Kilohertz", "Nightbus", "Crossfade Club")


@dataclasses.dataclass(frozen=True)
class Track:
    deck: int
    index: int
    title: str
    artist: str
    album: str
    file_path: str
    bpm: float
    length: float  # seconds
    first_beat: float  # seconds from the start to beat 0 of the grid

    @property
    def key(self):
        return records.track_key(self.title)

    @property
    def beat_period(self):
        return 60.0 / self.bpm

    @property
    def beat_count(self):
        return int((self.length - self.first_beat) / self.beat_period)

    def grid_position(self, seconds):
        """Beat-grid position in beats; negative before the first beat."""
        return (seconds - self.first_beat) / self.beat_period

    def bar_beat(self, seconds):
        """The beat in the bar, 1 to 4."""
        return int(math.floor(self.grid_position(seconds))) % BEATS_PER_BAR + 1

    def grid_time(self, beats):
        return self.first_beat + beats * self.beat_period


def deck_bpm(tempo, deck):
    """Each deck plays at its own tempo, so that a test can tell the decks apart by BPM."""
    return round(tempo + 0.5 * (deck - 1), 3)


def make_track(seed, deck, index, tempo, length=None):
    """The index-th track of a deck; the same seed gives the same tracks."""
    rng = random.Random(f"feed-sim:{seed}:{deck}:{index}")
    adjective = rng.choice(_ADJECTIVES)
    noun = rng.choice(_NOUNS)
    artist = rng.choice(_ARTISTS)
    title = f"{adjective} {noun} (Deck {deck} Track {index + 1})"
    album = f"Quillmarsh Sim Vol. {index + 1}"
    if length is None:
        length = round(rng.uniform(150.0, 270.0), 2)
    first_beat = round(rng.uniform(0.02, 0.4), 3)
    return Track(deck=deck, index=index, title=title, artist=artist, album=album,
                 file_path=f"/home/dj/Music/{artist}/{album}/{title}.flac",
                 bpm=deck_bpm(tempo, deck), length=float(length), first_beat=first_beat)


def frame_count(track):
    return max(1, int(math.ceil(track.length * SAMPLE_RATE / SAMPLES_PER_PIXEL)))


@functools.lru_cache(maxsize=16)
def rwf_bytes(track):
    """The track's waveform in the cache file layout: header, peaks, then a colour block."""
    frames = frame_count(track)
    rng = random.Random(f"rwf:{track.key}")
    fps = SAMPLE_RATE / SAMPLES_PER_PIXEL
    peaks = bytearray()
    colours = bytearray()
    for frame in range(frames):
        t = frame / fps
        beats = track.grid_position(t)
        phase = beats % 1.0 if beats >= 0 else 0.9
        bar_section = int(max(beats, 0) // 64) % 4
        # Quieter breakdown every fourth 16-bar section; a decaying kick on every beat.
        level = 0.45 if bar_section == 3 else 0.85
        kick = max(0.0, 1.0 - 2.5 * phase)
        for _channel in range(CHANNELS):
            amplitude = level * (0.35 + 0.65 * kick) * rng.uniform(0.85, 1.0)
            high = min(127, int(round(amplitude * 127)))
            low = -min(127, int(round(amplitude * rng.uniform(0.9, 1.0) * 127)))
            peaks += struct.pack("<bb", low, high)
        red = int(255 * min(1.0, 0.25 + 0.75 * kick))
        green = int(255 * (0.3 + 0.4 * (1.0 - kick)))
        blue = int(255 * (0.9 if bar_section == 3 else 0.5))
        colours += bytes((red, green, blue))
    header = struct.pack("<6i", RWF_WORD0, CHANNELS, SAMPLE_RATE, SAMPLES_PER_PIXEL, RWF_WORD4, frames)
    return header + bytes(peaks) + COLOUR_TAG + struct.pack("<i", frames) + bytes(colours)


def beatgrid_fields(track):
    """BeatgridPayload: a marker on the first beat and a terminal marker on the last."""
    beats = track.beat_count
    return {
        "Hash": track.key,
        "Total": beats,
        "Markers": [
            {"Bpm": track.bpm, "Position": track.first_beat, "Terminal": False, "BeatsToNext": beats},
            {"Bpm": track.bpm, "Position": track.grid_time(beats), "Terminal": True, "BeatsToNext": 0},
        ],
    }


HOT_CUE_NAMES = ("Intro", "Verse", "Build", "Drop", "Break", "Rise", "Peak", "Outro")


def hot_cues(track):
    """(name, time) of hot cues 1 to 8: bar lines spread through the track, the last 16 bars before its end."""
    bars = track.beat_count // BEATS_PER_BAR
    last = max(0, bars - 16)
    cues = []
    for number, name in enumerate(HOT_CUE_NAMES):
        bar = last if number == len(HOT_CUE_NAMES) - 1 else min(last, bars * number // 8)
        cues.append((name, track.grid_time(bar * BEATS_PER_BAR)))
    return cues


def hot_cue_time(track, number):
    """Where hot cue `number` (1 to 8) of the track lies, in seconds; None for another number."""
    if 1 <= number <= len(HOT_CUE_NAMES):
        return hot_cues(track)[number - 1][1]
    return None


def cue_point(track):
    """The deck's cue point, where Cue returns to: the first beat."""
    return track.grid_time(0)


def cues_fields(track):
    """BrvCuesPayload: hot cues 1 to 8 on bar lines through the track and one memory cue."""
    bars = track.beat_count // BEATS_PER_BAR
    cues = [{"Time": time, "Name": f"{number} {name}", "Hotcue": True}
            for number, (name, time) in enumerate(hot_cues(track), start=1)]
    cues.append({"Time": track.grid_time((bars // 2 - 8) * BEATS_PER_BAR if bars >= 16 else 0),
                 "Name": "Breakdown", "Hotcue": False})
    return {"Hash": track.key, "Cues": cues}


def waveform_data_fields(track, replace=True):
    return {"Hash": track.key, "Data": rwf_bytes(track), "Replace": replace}


def transfer_blobs(track, encoding):
    """The three transfers that answer a waveform request, as (Type, blob) pairs."""
    return [
        ("waveform", records.encode_record("WaveformData", waveform_data_fields(track), encoding)),
        ("cues", records.encode_record("BrvCuesPayload", cues_fields(track), encoding)),
        ("beatgrid", records.encode_record("BeatgridPayload", beatgrid_fields(track), encoding)),
    ]
