"""The scripted feed: deck playback, mixer moves and loop events as datagrams, driven by a clock."""

import dataclasses
import math
import random

from . import records
from . import tracks

TICK_SECONDS = 0.04  # time packets 25 times a second per deck
CONTROL_EVERY_TICKS = 2  # mixer control packets 12.5 times a second
METADATA_EVERY_TICKS = 125  # metadata again every 5 s, for a program that starts after the feed
CATCH_UP_SECONDS = 0.5  # ticks older than this (a stalled process) advance the decks silently

MODES = ("steady", "mix", "sweep")
MAX_DECKS = 6
SEGMENT_SECONDS = 32.0  # mix mode: how long each deck stays the live one
TRANSITION_SECONDS = 8.0  # mix mode: the fade at the end of a segment
SWEEP_SECONDS = 4.0  # sweep mode: one upfader's travel from the top to the bottom and back
START_SPACING_SECONDS = 20.0  # deck d starts 5 + 20 x (d - 1) to 15 s later into its first track
EQ_LEVEL = 0.5
APP_STATE = "running"

DECK = "deck"  # datagrams from the gateway's deck source
MIXER = "mixer"  # datagrams from the mixer source


@dataclasses.dataclass
class Config:
    decks: int = 4
    mode: str = "mix"
    tempo: float = 124.0
    seed: int = 1
    encoding: str = "rotate"  # one of records.ENCODINGS, or "rotate"

    def validate(self):
        if not 1 <= self.decks <= MAX_DECKS:
            raise ValueError(f"deck count must be 1 to {MAX_DECKS}, got {self.decks}")
        if self.mode not in MODES:
            raise ValueError(f"mode must be one of {', '.join(MODES)}, got {self.mode}")
        if not (math.isfinite(self.tempo) and 40.0 <= self.tempo <= 250.0):
            raise ValueError(f"tempo must be 40 to 250 BPM, got {self.tempo}")
        if self.encoding != "rotate" and self.encoding not in records.ENCODINGS:
            raise ValueError(f"encoding must be rotate or one of {', '.join(records.ENCODINGS)}")


@dataclasses.dataclass
class Loop:
    start: float
    length: float
    wraps_left: int


class DeckPlayer:
    """One gateway deck playing its tracks one after the other."""

    def __init__(self, config, deck, rng):
        self.config = config
        self.deck = deck
        self.track = tracks.make_track(config.seed, deck, 0, config.tempo)
        # Decks start at different points of their tracks, each in its own 20 s stretch, so that their
        # times differ by seconds: a change of the live deck shows on a clock.
        self.position = round(5.0 + START_SPACING_SECONDS * (deck - 1) + rng.uniform(0.0, 15.0), 2)
        self.loop = None
        self.metadata_due = True
        self.playing = True
        self.loop_left = False

    def command(self, command, value):
        """A deck command as a DJ's player takes it: "play" toggles play and pause, "cue" goes back to
        the cue point and pauses, "hotcue" n jumps to hot cue n and plays. Returns what the deck did,
        or None for a command it does not know."""
        if command == "play":
            self.playing = not self.playing
            return "plays" if self.playing else "pauses"
        if command == "cue":
            self._jump(tracks.cue_point(self.track))
            self.playing = False
            return f"goes to its cue point at {self.position:.2f} s and pauses"
        if command == "hotcue":
            at = tracks.hot_cue_time(self.track, value)
            if at is None:
                return None
            self._jump(at)
            self.playing = True
            return f"plays from hot cue {value} at {self.position:.2f} s"
        return None

    def _jump(self, position):
        self.position = position
        # A jump leaves a running loop, which the next tick reports.
        self.loop_left = self.loop_left or self.loop is not None
        self.loop = None

    def advance(self, seconds):
        """Plays on; returns the deck event fields when a loop ends."""
        event = None
        if self.loop_left:
            self.loop_left = False
            event = {"Event": "loop_exit", "Deck": self.deck, "Values": []}
        if not self.playing:
            return event
        self.position += seconds
        if self.loop is not None and self.position >= self.loop.start + self.loop.length:
            if self.loop.wraps_left > 0:
                self.loop.wraps_left -= 1
                self.position -= self.loop.length
            else:
                self.loop = None
                event = {"Event": "loop_exit", "Deck": self.deck, "Values": []}
        if self.position >= self.track.length:
            self.track = tracks.make_track(self.config.seed, self.deck, self.track.index + 1,
                                           self.config.tempo)
            self.position = 0.0
            self.loop = None
            self.metadata_due = True
        return event

    def start_loop(self, beats, wraps, by_bounds):
        """Loops the beats from the last beat on; returns the deck event fields, or None."""
        track = self.track
        grid = track.grid_position(self.position)
        if grid < 0:
            return None
        start = track.grid_time(math.floor(grid))
        length = beats * track.beat_period
        if start + length * (wraps + 1) >= track.length - 1.0:
            return None
        self.loop = Loop(start=start, length=length, wraps_left=wraps)
        values = [start, start + length] if by_bounds else [float(beats)]
        return {"Event": "loop_enter", "Deck": self.deck, "Values": values}

    def metadata_fields(self):
        t = self.track
        return {"Deck": self.deck, "Title": t.title, "Artist": t.artist, "Album": t.album,
                "FilePath": t.file_path}

    def time_fields(self):
        t = self.track
        return {
            "Position": self.position,
            "Position2": t.grid_position(self.position),
            "Pitch": 1.0,
            "NormalizedPosition": self.position / t.length,
            "BPM": t.bpm,
            "Length": t.length,
            "EQLow": EQ_LEVEL, "EQMid": EQ_LEVEL, "EQHigh": EQ_LEVEL,
            "Deck": self.deck,
            "Beat": t.bar_beat(self.position),
        }


def fader_levels(mode, decks, seconds):
    """Upfaders A to F and the crossfader at a time of the script."""
    upfaders = [0.0] * MAX_DECKS
    if mode == "steady":
        for i in range(decks):
            upfaders[i] = 1.0
        return upfaders, 0.5
    if mode == "sweep":
        # Deck k's fader runs 1/decks of a sweep behind deck k-1's: at every packet some fader moved.
        for i in range(decks):
            phase = (seconds / SWEEP_SECONDS + i / decks) % 1.0
            upfaders[i] = abs(2.0 * phase - 1.0)
        return upfaders, 0.5
    segment = int(seconds // SEGMENT_SECONDS)
    live = segment % decks
    following = (segment + 1) % decks
    into_fade = seconds - segment * SEGMENT_SECONDS - (SEGMENT_SECONDS - TRANSITION_SECONDS)
    fade = min(1.0, max(0.0, into_fade / TRANSITION_SECONDS)) if decks > 1 else 0.0
    upfaders[live] = 1.0 - fade
    if following != live:
        upfaders[following] = fade
    # Odd decks sit on the crossfader's A side (0), even decks on its B side (1).
    side_live = float(live % 2)
    side_following = float(following % 2)
    return upfaders, side_live + (side_following - side_live) * fade


class _Outbox:
    """Collects a tick's datagrams; encodes nothing for a tick that is only caught up on."""

    def __init__(self, script, emit):
        self._script = script
        self._emit = emit
        self.datagrams = []

    def add(self, source, encoder, fields):
        if self._emit:
            self.datagrams.append((source, encoder(fields(), self._script.next_encoding())))


class FeedScript:
    """Produces the feed's datagrams for a time line; holds no sockets.

    Thread-safe: no.
    """

    def __init__(self, config):
        config.validate()
        self.config = config
        self._rng = random.Random(f"script:{config.seed}")
        self.players = [DeckPlayer(config, deck, self._rng) for deck in range(1, config.decks + 1)]
        self._next_tick = 0
        self._rotation = 0
        self._next_loop_at = [self._rng.uniform(6.0, 20.0) + 4.0 * i for i in range(config.decks)]

    def next_encoding(self):
        if self.config.encoding != "rotate":
            return self.config.encoding
        encoding = records.ENCODINGS[self._rotation % len(records.ENCODINGS)]
        self._rotation += 1
        return encoding

    def next_due(self):
        """Script time of the next tick, in seconds."""
        return self._next_tick * TICK_SECONDS

    def track_of_deck(self, deck):
        if 1 <= deck <= len(self.players):
            return self.players[deck - 1].track
        return None

    def deck_command(self, deck, command, value):
        """Hands a deck command to gateway deck `deck`; what the deck did, or None when nothing."""
        if not 1 <= deck <= len(self.players):
            return None
        return self.players[deck - 1].command(command, value)

    def advance(self, now):
        """Every datagram due up to script time `now`, as (source, bytes) in sending order."""
        out = []
        while self._next_tick * TICK_SECONDS <= now:
            tick = self._next_tick
            self._next_tick += 1
            out.extend(self._tick(tick, emit=tick * TICK_SECONDS >= now - CATCH_UP_SECONDS))
        return out

    def _tick(self, tick, emit):
        seconds = tick * TICK_SECONDS
        out = _Outbox(self, emit)
        for i, player in enumerate(self.players):
            events = []
            if tick > 0:
                ended = player.advance(TICK_SECONDS)
                if ended is not None:
                    events.append(ended)
            loop_due = seconds >= self._next_loop_at[i]
            if self.config.mode == "mix" and player.playing and player.loop is None and loop_due:
                started = player.start_loop(beats=self._rng.choice((4, 8)), wraps=self._rng.randint(1, 3),
                                            by_bounds=self._rng.random() < 0.5)
                if started is not None:
                    events.append(started)
                self._next_loop_at[i] = seconds + self._rng.uniform(20.0, 40.0)
            if player.metadata_due or tick % METADATA_EVERY_TICKS == 0:
                player.metadata_due = False
                out.add(DECK, records.metadata_datagram, player.metadata_fields)
            for event in events:
                out.add(DECK, records.deck_event_datagram, lambda event=event: event)
            out.add(DECK, records.time_datagram, player.time_fields)
        if tick % CONTROL_EVERY_TICKS == 0:
            out.add(MIXER, records.control_datagram, lambda: self.control_fields(seconds))
        return out.datagrams

    def control_fields(self, seconds):
        upfaders, crossfader = fader_levels(self.config.mode, self.config.decks, seconds)
        fields = {f"Upfader{letter}": level for letter, level in zip("ABCDEF", upfaders)}
        fields.update({"Crossfader": crossfader, "SeratoActive": 1, "AppState": APP_STATE})
        return fields

    def transfers_for(self, deck):
        """(track, chunk datagrams) that answer a waveform request for a deck; None for no such deck."""
        track = self.track_of_deck(deck)
        if track is None:
            return None
        datagrams = []
        for transfer_type, blob in tracks.transfer_blobs(track, self.next_encoding()):
            for fields in records.chunk_packets(transfer_type, track.key, blob):
                datagrams.append(records.data_datagram(fields, self.next_encoding()))
        return track, datagrams
