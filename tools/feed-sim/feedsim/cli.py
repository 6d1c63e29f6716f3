"""Command line of the feed simulator."""

import argparse
import ipaddress
import logging
import signal
import sys

from . import dump
from . import records
from . import runner
from . import script as feed_script

DESCRIPTION = """\
Plays a DJ gateway's BRV feed: gateway decks 1 to N playing synthetic tracks (metadata,
time packets 25 times a second per deck with Beat 1 to 4 and the beat-grid position),
a mixer (upfaders and crossfader, 12.5 control packets a second) and, in mix mode,
loop events. Answers waveform requests [3, deck] received on port 7000 of the source
address (and on the feed port, see --feed-port-requests) with chunked "waveform",
"cues" and "beatgrid" transfers of the deck's current track, sent to the requester's
feed port. Plays deck commands received on port 7000 as the DJ's player would: "play"
toggles play and pause, "cue" returns to the cue point (the first beat) and pauses,
"hotcue" 1 to 8 jumps to that hot cue and plays. Runs until --duration ends or
SIGINT/SIGTERM."""


def _ipv4(text):
    try:
        return str(ipaddress.IPv4Address(text))
    except ipaddress.AddressValueError as error:
        raise argparse.ArgumentTypeError(f"not an IPv4 address: {text!r}") from error


def _port(text):
    value = int(text)
    if not 1 <= value <= 65535:
        raise argparse.ArgumentTypeError(f"port must be 1 to 65535, got {value}")
    return value


def _decks(text):
    value = int(text)
    if not 1 <= value <= feed_script.MAX_DECKS:
        raise argparse.ArgumentTypeError(f"deck count must be 1 to {feed_script.MAX_DECKS}, got {value}")
    return value


def _seconds(text):
    value = float(text)
    if not value >= 0:
        raise argparse.ArgumentTypeError(f"duration must be 0 or more seconds, got {text}")
    return value


def _tempo(text):
    value = float(text)
    if not 40.0 <= value <= 250.0:
        raise argparse.ArgumentTypeError(f"tempo must be 40 to 250 BPM, got {text}")
    return value


def build_parser():
    parser = argparse.ArgumentParser(prog="feed-sim", description=DESCRIPTION,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--host", type=_ipv4, default="127.0.0.1",
                        help="address the feed is sent to; unicast, broadcast or a multicast group "
                             "such as 239.0.0.1 (default %(default)s)")
    parser.add_argument("--port", type=_port, default=3650,
                        help="feed port of the receiver; transfers also go to this port (default %(default)s)")
    parser.add_argument("--mode", choices=feed_script.MODES, default="mix",
                        help="steady: every deck plays straight through, all its faders up, crossfader "
                             "centred; mix: the live deck changes every 32 s with an 8 s fade and decks "
                             "play loops now and then; sweep: as steady, but every upfader travels down "
                             "and up again every 4 s, each deck's out of step with the others' "
                             "(default %(default)s)")
    parser.add_argument("--decks", type=_decks, default=4,
                        help=f"gateway deck count, 1 to {feed_script.MAX_DECKS} (default %(default)s)")
    parser.add_argument("--duration", type=_seconds, default=0.0,
                        help="seconds to run; 0 runs until interrupted (default %(default)s)")
    parser.add_argument("--tempo", type=_tempo, default=124.0,
                        help="tempo of deck 1 in BPM; deck d plays at TEMPO + 0.5 x (d - 1) (default %(default)s)")
    parser.add_argument("--seed", type=int, default=1,
                        help="seed of the tracks (titles, lengths, start points) and of the script "
                             "(default %(default)s)")
    parser.add_argument("--encoding", choices=("rotate",) + records.ENCODINGS, default="rotate",
                        help="record form: a map keyed by name, a map keyed by position, an array, or "
                             "rotate through the three datagram by datagram (default %(default)s)")
    parser.add_argument("--source", type=_ipv4, default="127.0.0.3",
                        help="own address the decks are sent from and requests are received on "
                             "(default %(default)s)")
    parser.add_argument("--mixer-source", type=_ipv4, default=None,
                        help="address the mixer's control packets are sent from (default: --source, as "
                             "a gateway sends its mixer with its decks)")
    parser.add_argument("--feed-port-requests", choices=("auto", "on", "off"), default="auto",
                        help="also receive waveform requests on the feed port of --source; auto does so "
                             "only when the receiver is on another host, since a receiver here binds "
                             "that port on all addresses (default %(default)s)")
    parser.add_argument("--transfers", choices=("paced", "burst", "off"), default="paced",
                        help="how waveform requests are answered: paced (32 chunks every 2 ms, so a "
                             "receiver's socket buffer is not overrun), burst (every chunk at once, at "
                             "full speed) or off (not answered) (default %(default)s)")
    parser.add_argument("--dump", metavar="DIR",
                        help="write one example datagram per record kind and encoding, the transfer "
                             "payloads, a .rwf file and manifest.json into DIR, then exit without sending")
    parser.add_argument("--verbose", action="store_true", help="log ignored datagrams too")
    return parser


def main(argv=None):
    args = build_parser().parse_args(argv)
    logging.basicConfig(level=logging.DEBUG if args.verbose else logging.INFO,
                        format="feed-sim: %(message)s", stream=sys.stderr)
    log = logging.getLogger("feed-sim")

    if args.dump:
        try:
            written = dump.write_vectors(args.dump, seed=args.seed, tempo=args.tempo)
        except OSError as error:
            log.error("Failed to write examples into %s: %s", args.dump, error)
            return 1
        log.info("Wrote %d files into %s", len(written), args.dump)
        return 0

    config = feed_script.Config(decks=args.decks, mode=args.mode, tempo=args.tempo, seed=args.seed,
                                encoding=args.encoding)
    feed = feed_script.FeedScript(config)
    sim = runner.FeedRunner(feed, args.host, args.port, args.source, args.mixer_source,
                            feed_port_requests=args.feed_port_requests, transfers=args.transfers)
    try:
        sim.open()
    except OSError as error:
        log.error("Failed to open sockets: %s", error)
        return 1

    def on_signal(_signum, _frame):
        sim.stop()

    signal.signal(signal.SIGINT, on_signal)
    signal.signal(signal.SIGTERM, on_signal)

    for player in feed.players:
        t = player.track
        log.info("Deck %d: \"%s\" by %s, %.3f BPM, %.2f s, key %s", player.deck, t.title, t.artist, t.bpm,
                 t.length, t.key)
    requests = ", ".join(sim.request_addresses) or "nowhere"
    log.info("Sending %d decks (%s, encoding %s) from %s to %s:%d; waveform requests on %s", args.decks,
             args.mode, args.encoding, args.source, args.host, args.port, requests)
    try:
        sim.run(duration=args.duration or None)
    finally:
        sim.close()
    log.info("Stopped: %d datagrams sent, %d waveform requests answered", sim.sent, sim.requests_answered)
    return 0
