#!/usr/bin/python3
"""Writes the two metronome clicks (mono, 16-bit, 44,100 Hz PCM WAV) that start-up decodes.

click_a.wav: 2,490 frames in a 10,882-byte file; click_b.wav: 3,288 frames in a 12,470-byte file.
Each file holds a LIST/INFO chunk before the sample data and a JUNK chunk after it, sized so that the
files have exactly these lengths. Output is deterministic: run it again and the bytes do not change.
Usage: make_clicks.py [output folder]   (default: the folder of this script)
"""
import math
import os
import struct
import sys

RATE = 44100


def click(frames, pitch_hz, decay_ms):
    """A decaying sine burst with a 1 ms attack, as signed 16-bit samples."""
    samples = []
    attack = RATE // 1000
    for i in range(frames):
        t = i / RATE
        envelope = math.exp(-t * 1000.0 / decay_ms)
        if i < attack:
            envelope *= i / attack
        value = 0.8 * envelope * math.sin(2.0 * math.pi * pitch_hz * t)
        samples.append(max(-32768, min(32767, int(round(value * 32767.0)))))
    return samples


def chunk(tag, payload):
    data = struct.pack("<4sI", tag, len(payload)) + payload
    return data + (b"\0" if len(payload) % 2 else b"")


def wav_file(samples, total_bytes, name):
    fmt = chunk(b"fmt ", struct.pack("<HHIIHH", 1, 1, RATE, RATE * 2, 2, 16))
    data = chunk(b"data", struct.pack("<%dh" % len(samples), *samples))
    info = b"INFO" + chunk(b"INAM", name.encode() + b"\0") + chunk(b"ISFT", b"Quillmarsh click generator\0")
    before = chunk(b"LIST", info)
    fixed = 12 + len(fmt) + len(before) + len(data) + 8
    padding = total_bytes - fixed
    if padding < 0 or padding % 2:
        raise SystemExit("cannot reach %d bytes for %s" % (total_bytes, name))
    after = chunk(b"JUNK", b"\0" * padding)
    body = b"WAVE" + fmt + before + data + after
    out = struct.pack("<4sI", b"RIFF", len(body)) + body
    assert len(out) == total_bytes
    return out


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    clicks = [
        ("click_a.wav", "Click A", click(2490, 1760.0, 12.0), 10882),
        ("click_b.wav", "Click B", click(3288, 1175.0, 16.0), 12470),
    ]
    for file_name, name, samples, size in clicks:
        with open(os.path.join(folder, file_name), "wb") as f:
            f.write(wav_file(samples, size, name))


if __name__ == "__main__":
    main()
