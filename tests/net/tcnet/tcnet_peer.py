#!/usr/bin/python3
"""A TCNet slave for tests: announces itself, asks for layer data and prints every packet it receives
from the master as one JSON object a line, every field decoded from the protocol's tables."""
import argparse
import json
import select
import socket
import struct
import sys
import time


def cstr(raw):
    return raw.split(b"\0", 1)[0].decode("latin-1")


def utf32(raw):
    points = struct.unpack("<64I", raw)
    out = []
    for p in points:
        if p == 0:
            break
        out.append(chr(p))
    return "".join(out)


def header(d):
    node_id, major, minor, magic, mtype, name, seq, ntype, opts, ts = struct.unpack_from("<HBB3sB8sBBHI", d, 0)
    return {"node_id": node_id, "version": [major, minor], "magic": magic.decode("latin-1"), "type": mtype,
            "name": name.decode("latin-1"), "seq": seq, "node_type": ntype, "options": opts, "timestamp": ts}


def decode(d):
    p = header(d)
    p["size"] = len(d)
    t = p["type"]
    if t == 2:
        p["node_count"], p["listener_port"], p["uptime"] = struct.unpack_from("<HHH", d, 24)
        p["vendor"] = d[32:48].decode("latin-1")
        p["device"] = d[48:64].decode("latin-1")
        p["app_version"] = d[64]
    elif t == 5:
        p["node_count"], p["listener_port"] = struct.unpack_from("<HH", d, 24)
        p["sources"] = list(d[34:42])
        p["states"] = list(d[42:50])
        p["track_ids"] = list(struct.unpack_from("<8I", d, 50))
        p["fixed83"] = d[83]
        p["device"] = d[120:136].decode("latin-1")
        p["layer_names"] = [d[172 + 16 * i:188 + 16 * i].decode("latin-1") for i in range(8)]
    elif t == 254:
        p["times"] = list(struct.unpack_from("<8I", d, 24))
        p["totals"] = list(struct.unpack_from("<8I", d, 56))
        p["beats"] = list(d[88:96])
        p["states"] = list(d[96:104])
        p["fixed105"] = d[105]
    elif t == 200:
        p["data_type"], p["layer"] = d[24], d[25]
        if p["data_type"] == 2:
            p["state"], p["beat"] = d[27], d[31]
            p["length"], p["position"], p["speed"] = struct.unpack_from("<III", d, 32)
            p["beat2"] = struct.unpack_from("<I", d, 57)[0]
            p["bpm100"] = struct.unpack_from("<I", d, 112)[0]
            p["fixed116"] = struct.unpack_from("<H", d, 116)[0]
            p["track_id"] = struct.unpack_from("<I", d, 118)[0]
        elif p["data_type"] == 4:
            p["artist"] = utf32(d[29:285])
            p["title"] = utf32(d[285:541])
            p["track_id"] = struct.unpack_from("<I", d, 543)[0]
        elif p["data_type"] == 150:
            p["mixer_name"] = cstr(d[29:45])
            p["master"], p["crossfader"] = d[62], d[99]
            p["channels"] = [d[127], d[151], d[175], d[199]]
    return p


def optin(port):
    d = bytearray(68)
    struct.pack_into("<HBB3sB8sBBH", d, 0, 0x1234, 3, 5, b"TCN", 2, b"PEERNODE", 0, 4, 0)
    struct.pack_into("<HH", d, 24, 2, port)
    return bytes(d)


def request(data_type, layer):
    d = bytearray(26)
    struct.pack_into("<HBB3sB8sBBH", d, 0, 0x1234, 3, 5, b"TCN", 20, b"PEERNODE", 0, 4, 0)
    d[24], d[25] = data_type, layer
    return bytes(d)


def listening(port, bind="0.0.0.0"):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    s.bind((bind, port))
    return s


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--address", default="127.0.0.5", help="the slave's own address")
    ap.add_argument("--announce", choices=["unicast", "broadcast", "none"], default="unicast",
                    help="OptIN to the master's listener port (learnt from its OptIN) or to 255.255.255.255:60000")
    ap.add_argument("--request", action="append", default=[], help="data_type:layer, sent once registered")
    ap.add_argument("--seconds", type=float, default=3.0)
    a = ap.parse_args()

    bcast = listening(60000)
    timing = listening(60001)
    data = listening(0, a.address)
    port = data.getsockname()[1]
    print(json.dumps({"ready": True, "port": port}), flush=True)
    names = {bcast: "broadcast", timing: "time", data: "data"}
    master = None
    requested = False
    next_optin = 0.0
    end = time.monotonic() + a.seconds
    while time.monotonic() < end:
        now = time.monotonic()
        if a.announce != "none" and now >= next_optin and (master or a.announce == "broadcast"):
            target = ("255.255.255.255", 60000) if a.announce == "broadcast" else master
            data.sendto(optin(port), target)
            next_optin = now + 0.5
        ready, _, _ = select.select(list(names), [], [], 0.05)
        for s in ready:
            d, src = s.recvfrom(2048)
            if src[1] == port and src[0] == a.address:
                continue  # our own broadcast OptIN
            p = decode(d)
            if p["magic"] != "TCN" or p["node_id"] != 0xFF55:
                continue
            p["socket"] = names[s]
            p["from"] = "%s:%d" % src
            print(json.dumps(p), flush=True)
            if p["type"] == 2 and master is None:
                master = (src[0], p["listener_port"])
            if p["socket"] == "data" and not requested and master and a.request:
                requested = True
                for r in a.request:
                    dt, layer = r.split(":")
                    data.sendto(request(int(dt), int(layer)), master)
    return 0


if __name__ == "__main__":
    sys.exit(main())
