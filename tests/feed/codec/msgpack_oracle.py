#!/usr/bin/python3
"""Independent MessagePack peer for the feed codec tests (python3-msgpack).

emit:  prints "name hex" lines of records packed by python3-msgpack in the forms peers use.
check: reads "name hex" lines of our encodings on stdin, unpacks each and compares it with the
       value it should hold; for records without float 32 fields the bytes must also equal
       python3-msgpack's own packing. Prints "name ok" or "name FAIL: why" per line.
"""
import struct
import sys

try:
    import msgpack
except ImportError:
    sys.exit(77)

KEY = b"0123456789abcdef0123456789abcdef"
HIGH_KEY = bytes(range(200, 232))


def f32(x):
    return struct.unpack(">f", struct.pack(">f", x))[0]


def emit():
    vectors = {
        "time_by_name": msgpack.packb({
            "Position": 12.5, "Position2": 24, "Pitch": 1.0, "NormalizedPosition": 0.25,
            "BPM": 128, "Length": 300.5, "EQLow": 0.5, "EQMid": -1, "EQHigh": 1.5,
            "Deck": 2, "Beat": 4}, use_single_float=True),
        "time_by_position": msgpack.packb(
            {10: 4, 9: 2, 8: 1.5, 7: -1, 6: 0.5, 5: 300.5, 4: 128, 3: 0.25, 2: 1.0, 1: 24, 0: 12.5}),
        "time_array": msgpack.packb([12.5, 24, 1.0, 0.25, 128, 300.5, 0.5, -1, 1.5, 2, 4]),
        "metadata_str8_str16": msgpack.packb({
            "Deck": 3, "Title": "T" * 40, "Artist": "A" * 300, "Album": "\u00e9t\u00e9",
            "FilePath": "/m/x.mp3"}),
        "metadata_bin_strings": msgpack.packb(
            [3, b"T" * 40, b"A" * 300, "\u00e9t\u00e9".encode(), b"/m/x.mp3"], use_bin_type=True),
        "control_defaults": msgpack.packb({"Crossfader": 0.5}),
        "deck_event_bin_values": msgpack.packb(["cue", 1, b"\x01\x02\x03"], use_bin_type=True),
        "data_packet": msgpack.packb({
            "Type": "waveform", "Hash": list(HIGH_KEY), "Total": 70000, "Order": 3,
            "TotalPackets": 59, "Data": b"\x00" * 1200}, use_bin_type=True),
        "waveform_data": msgpack.packb({"Hash": KEY, "Data": b"\x07" * 70000, "Replace": True},
                                       use_bin_type=True),
        "beatgrid_payload": msgpack.packb(
            {"Hash": KEY.decode(), "Total": 2,
             "Markers": [{"Bpm": 128.0, "Position": 0.25, "Terminal": False, "BeatsToNext": 64},
                         [120, 30.5, True, 0]]}, use_single_float=True),
        "cues_payload": msgpack.packb([KEY, [[12.5], {"Time": 64, "Name": "Drop", "Hotcue": True}]],
                                      use_bin_type=True),
        "chat_plaintext": msgpack.packb({"sender": "booth", "message": "hi", "timestamp": 1800000000}),
        "nodes_inner": msgpack.packb({"nodes": [{"id": "n1", "self": True}, ["n2", "10.0.0.2", "eu"]]}),
    }
    for name, data in vectors.items():
        print(name, data.hex())


# What our encodings must hold, and whether python3-msgpack packs them to the same bytes.
EXPECTED = {
    "leader": ({"LiveDeck": 2, "Position": 1.5, "Project": "abc"}, True),
    "leader_long_project": ({"LiveDeck": 200, "Position": 0.0, "Project": "p" * 300}, True),
    "command": (["abc", 1, 2], True),
    "data_packet": ({"Type": "waveform", "Hash": list(HIGH_KEY), "Total": 70000, "Order": 3,
                     "TotalPackets": 59, "Data": b"\x00" * 1200}, True),
    "data_packet_big": ({"Type": "t" * 40, "Hash": list(KEY), "Total": 1, "Order": 0,
                         "TotalPackets": 1, "Data": b"\x01" * 70000}, True),
    "waveform_data": ({"Hash": KEY, "Data": b"\x07" * 300, "Replace": False}, True),
    "chat_plaintext": ({"sender": "booth", "message": "\u00e9" * 20, "timestamp": 5000000000}, True),
    "cue": ({"name": "Drop", "time": 7, "beat": True}, True),
    "web_deck": ({"deck": 1, "title": "T", "elapsed": 61.0, "remaining": 0.5, "hour": 0,
                  "minute": 1, "second": 1, "frame": 12}, True),
    "sklane_timecode": ({"hour": 1, "minute": 2, "second": 3, "frame": 4, "ts23": 300,
                         "fps": f32(29.97)}, False),
    "levels": ({"session": 70000, "seq": 9, "levels": list(range(20))}, True),
    "announce": ({"decks": [{"deck": 2, "md5": "abc", "rev": "r1", "size": 4096,
                             "px_per_s": 150.0}]}, True),
}


def check():
    failures = 0
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        name, data_hex = line.split(" ", 1) if " " in line else (line, "")
        data = bytes.fromhex(data_hex)
        if name not in EXPECTED:
            print(name, "FAIL: unknown vector")
            failures += 1
            continue
        expected, byte_exact = EXPECTED[name]
        try:
            value = msgpack.unpackb(data, raw=False, strict_map_key=False)
        except Exception as e:  # noqa: BLE001 - any unpack failure is a test failure
            print(name, "FAIL: unpack:", e)
            failures += 1
            continue
        if value != expected:
            print(name, "FAIL: value", repr(value)[:200])
            failures += 1
        elif byte_exact and msgpack.packb(expected, use_bin_type=True) != data:
            print(name, "FAIL: bytes differ from python3-msgpack's")
            failures += 1
        else:
            print(name, "ok")
    return 1 if failures else 0


if __name__ == "__main__":
    if sys.argv[1:] == ["emit"]:
        emit()
    elif sys.argv[1:] == ["check"]:
        sys.exit(check())
    else:
        sys.exit("usage: msgpack_oracle.py emit|check")
