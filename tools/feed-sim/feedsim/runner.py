"""Sockets of the feed simulator: sends the script's datagrams, answers waveform requests and plays deck commands."""

import collections
import ipaddress
import logging
import selectors
import socket
import time

from . import records
from . import script as feed_script

REQUEST_PORT = 7000  # the gateway's command port: waveform requests [3, deck] and deck commands
CHUNKS_PER_BURST = 32  # transfers are paced so a receiver's socket buffer is not overrun
BURST_GAP_SECONDS = 0.002
REPEAT_WINDOW_SECONDS = 2.0  # the program asks at port 7000 and at the feed port at once

log = logging.getLogger("feed-sim")


def _send_socket(source):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        sock.bind((source, 0))
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(source))
        sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 1)
        sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
        sock.setblocking(False)
    except OSError:
        sock.close()
        raise
    return sock


def _is_local_address(host):
    probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        probe.bind((host, 0))
        return True
    except OSError:
        return False
    finally:
        probe.close()


def feed_port_shared_with_receiver(host):
    """Whether the program that receives the feed may be listening on this host's feed port.

    The program binds the feed port on 0.0.0.0 without address reuse, so a simulator holding
    the same port on its own address would make the program's bind fail (or fail itself).
    """
    address = ipaddress.IPv4Address(host)
    return (address.is_loopback or address.is_multicast or address == ipaddress.IPv4Address("255.255.255.255")
            or _is_local_address(host))


class FeedRunner:
    """Runs a FeedScript against the real clock on UDP sockets.

    Thread-safe: no (one thread runs it; `stop` may be called from a signal handler).
    """

    def __init__(self, script, host, port, source, mixer_source=None, feed_port_requests="auto",
                 request_port=REQUEST_PORT, clock=time.monotonic, transfers="paced"):
        self.script = script
        self.target = (host, port)
        self.source = source
        self.mixer_source = mixer_source or source
        self.feed_port_requests = feed_port_requests
        self.request_port = request_port
        self.clock = clock
        # "paced": CHUNKS_PER_BURST chunks every BURST_GAP_SECONDS; "burst": every chunk at once, as
        # fast as the socket takes them; "off": requests are logged and not answered.
        self.transfers = transfers
        self.sent = 0
        self.requests_answered = 0
        self._stop = False
        self._selector = selectors.DefaultSelector()
        self._sockets = []
        self._send = {}
        self._pending = collections.deque()
        self._last_answer = {}
        self._send_error_logged = False
        self.request_addresses = []

    def stop(self):
        self._stop = True

    def open(self):
        """Binds the sockets; raises OSError when the source addresses cannot be used."""
        try:
            deck_socket = _send_socket(self.source)
        except OSError as error:
            raise OSError(f"cannot send from {self.source}: {error}") from error
        self._sockets.append(deck_socket)
        self._send[feed_script.DECK] = deck_socket
        if self.mixer_source == self.source:
            self._send[feed_script.MIXER] = deck_socket
        else:
            try:
                mixer_socket = _send_socket(self.mixer_source)
            except OSError as error:
                self.close()
                raise OSError(f"cannot send from mixer source {self.mixer_source}: {error}") from error
            self._sockets.append(mixer_socket)
            self._send[feed_script.MIXER] = mixer_socket
        ports = [self.request_port]
        if self.feed_port_requests == "on" or (
                self.feed_port_requests == "auto" and not feed_port_shared_with_receiver(self.target[0])):
            ports.append(self.target[1])
        elif self.feed_port_requests == "auto":
            log.info("Not listening on %s:%d: the receiver on this host needs that port; "
                     "waveform requests are answered on port %d only", self.source, self.target[1],
                     self.request_port)
        for port in dict.fromkeys(ports):
            sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            try:
                sock.bind((self.source, port))
            except OSError as error:
                sock.close()
                log.warning("Cannot listen for waveform requests on %s:%d: %s", self.source, port, error)
                continue
            sock.setblocking(False)
            self._sockets.append(sock)
            self._selector.register(sock, selectors.EVENT_READ)
            self.request_addresses.append(f"{self.source}:{port}")

    def close(self):
        for sock in self._sockets:
            try:
                self._selector.unregister(sock)
            except (KeyError, ValueError):
                pass
            sock.close()
        self._sockets.clear()
        self._selector.close()

    def run(self, duration=None):
        """Plays the script until the duration (seconds, None = unbounded) ends or stop() is called."""
        start = self.clock()
        while not self._stop:
            now = self.clock() - start
            if duration is not None and now >= duration:
                break
            for source, data in self.script.advance(now):
                self._send_to(self._send[source], data, self.target)
            burst = len(self._pending) if self.transfers == "burst" else CHUNKS_PER_BURST
            for _ in range(min(burst, len(self._pending))):
                data, address = self._pending.popleft()
                self._send_to(self._send[feed_script.DECK], data, address)
            wait = self.script.next_due() - (self.clock() - start)
            if self._pending:
                wait = min(wait, BURST_GAP_SECONDS)
            if duration is not None:
                wait = min(wait, duration - now)
            for key, _ in self._selector.select(max(0.0, wait)):
                self._receive(key.fileobj)

    def _send_to(self, sock, data, address):
        try:
            sock.sendto(data, address)
            self.sent += 1
        except OSError as error:
            # A full buffer or a missing route drops this datagram; the feed goes on.
            if not self._send_error_logged:
                log.warning("Failed to send to %s:%d: %s (further send errors are not logged)",
                            address[0], address[1], error)
                self._send_error_logged = True

    def _receive(self, sock):
        while True:
            try:
                payload, sender = sock.recvfrom(65536)
            except (BlockingIOError, InterruptedError):
                return
            except OSError as error:
                log.warning("Failed to receive a request: %s", error)
                return
            self.handle_request(payload, sender)

    def handle_request(self, payload, sender):
        deck = records.parse_waveform_request(payload)
        if deck is None:
            command = records.parse_deck_command(payload)
            if command is not None:
                self.handle_deck_command(*command, sender)
                return
            # Join announcements (0x09) also arrive here; the feed ignores them.
            log.debug("Ignoring a datagram of %d bytes from %s:%d", len(payload), *sender)
            return
        if self.transfers == "off":
            log.info("Not answering waveform request from %s for deck %d: transfers are off", sender[0], deck)
            return
        now = self.clock()
        key = (sender[0], deck)
        last = self._last_answer.get(key)
        if last is not None and now - last < REPEAT_WINDOW_SECONDS:
            log.debug("Waveform request for deck %d from %s already answered", deck, sender[0])
            return
        answer = self.script.transfers_for(deck)
        if answer is None:
            log.warning("Ignoring waveform request from %s for deck %d: decks are 1 to %d",
                        sender[0], deck, self.script.config.decks)
            return
        self._last_answer[key] = now
        track, datagrams = answer
        # The program's listener, not the socket it asked from, receives transfers: its feed port.
        reply_to = (sender[0], self.target[1])
        log.info("Answering waveform request from %s for deck %d: \"%s\" (key %s), %d chunks to %s:%d",
                 sender[0], deck, track.title, track.key, len(datagrams), *reply_to)
        self._pending.extend((data, reply_to) for data in datagrams)
        self.requests_answered += 1

    def handle_deck_command(self, command, value, deck, sender):
        """Plays a deck command (transport, hot cue) on the deck as the DJ's player would."""
        done = self.script.deck_command(deck, command, value)
        if done is None:
            log.info("Ignoring deck command '%s' %d for deck %d from %s", command, value, deck, sender[0])
            return
        log.info("Deck %d %s ('%s' from %s)", deck, done, command, sender[0])
