#!/usr/bin/python3
"""A web viewer client for the tests, written against python3-websockets (asyncio) and python3-msgpack.

  ws_client.py --port PORT --cafile PEM --out FILE [--seconds S] [--chat HEX] [--no-total-packets]
               [--chat-key KEY] [--ready FILE]

Connects to wss://127.0.0.1:PORT/ws trusting only the certificate in PEM and writes one JSON line per
frame received to FILE, flushed at once:

  {"t": monotonic seconds, "opcode": "binary" or "text", "raw": the frame's bytes (hex),
   "packet": the decoded map with "Data" as hex and "keys" its key order,
   "data": the decoded "Data" map (not for "chat"), or "error": why the frame did not decode}

With --chat it sends one "chat" packet whose Data is HEX once the first frame came, one for each --chat
in their order (without "TotalPackets" when --no-total-packets is given; under the key named by
--chat-key instead of "Data" when given). --ready FILE is written once the connection is open. Ends after S seconds (default 60),
when the server closes (the last line then {"closed": code}), or on SIGTERM.
"""
import argparse
import asyncio
import json
import signal
import ssl
import sys
import time

import msgpack
import websockets


def plain(value):
    """The value with bytes as hex, for JSON."""
    if isinstance(value, (bytes, bytearray)):
        return value.hex()
    if isinstance(value, dict):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    return value


def record(frame):
    line = {"t": time.monotonic()}
    if isinstance(frame, str):
        line["opcode"] = "text"
        line["raw"] = frame.encode("utf-8").hex()
        return line
    line["opcode"] = "binary"
    line["raw"] = frame.hex()
    try:
        packet = msgpack.unpackb(frame, raw=False, strict_map_key=False)
        line["packet"] = plain(packet)
        if isinstance(packet, dict):
            line["packet"]["keys"] = [str(k) for k in packet]
            data = packet.get("Data")
            if packet.get("Type") != "chat" and isinstance(data, (bytes, bytearray)):
                line["data"] = plain(msgpack.unpackb(data, raw=False, strict_map_key=False))
    except Exception as error:  # noqa: BLE001 - any failure is recorded
        line["error"] = repr(error)
    return line


def chat_packet(data, total_packets, key):
    packet = {"Type": "chat", "Hash": [0] * 32, "Total": 1, "Order": 0}
    if total_packets:
        packet["TotalPackets"] = 1
    packet[key] = data
    return msgpack.packb(packet, use_bin_type=True)


async def run(args, out):
    # The generated certificate alone is trusted, its names checked against 127.0.0.1.
    context = ssl.create_default_context(cafile=args.cafile)
    uri = f"wss://127.0.0.1:{args.port}/ws"
    async with websockets.connect(uri, ssl=context, max_size=None, compression=None,
                                  ping_interval=None) as socket:
        if args.ready:
            with open(args.ready, "w", encoding="utf-8") as ready:
                ready.write("open\n")
        sent = not args.chat
        try:
            while True:
                frame = await socket.recv()
                out.write(json.dumps(record(frame)) + "\n")
                out.flush()
                if not sent:
                    sent = True
                    for chat in args.chat:
                        await socket.send(chat_packet(bytes.fromhex(chat), not args.no_total_packets,
                                                      args.chat_key))
        except websockets.ConnectionClosed as closed:
            out.write(json.dumps({"t": time.monotonic(), "closed": closed.code}) + "\n")
            out.flush()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--cafile", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--chat", action="append", default=[])
    parser.add_argument("--no-total-packets", action="store_true")
    parser.add_argument("--chat-key", default="Data")
    parser.add_argument("--ready")
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    with open(args.out, "w", encoding="utf-8") as out:
        try:
            asyncio.run(asyncio.wait_for(run(args, out), args.seconds))
        except asyncio.TimeoutError:
            pass
        except (OSError, websockets.InvalidHandshake) as error:
            out.write(json.dumps({"t": time.monotonic(), "failed": repr(error)}) + "\n")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
