"""Record encoders of the feed simulator, read back with python3-msgpack in every form."""

import hashlib
import math
import random
import struct
import unittest

import msgpack

import brv_reader
from brv_reader import records
from feedsim import dump


def expected_fields(schema_name, fields):
    """The fields as a receiver holds them: f32 narrowed, keys as text."""
    out = {}
    for name, kind in records.SCHEMAS[schema_name]:
        value = fields[name]
        if isinstance(kind, tuple):
            value = [expected_fields(kind[1], item) for item in value]
        elif kind == records.F32:
            value = records.as_f32(value)
        elif kind in (records.F64,):
            value = float(value)
        elif kind == records.LIST_F64:
            value = [float(v) for v in value]
        out[name] = value
    return out


def value_markers(data):
    """Field name (or position) to the marker byte of its value, for a flat record."""
    unpacker = msgpack.Unpacker(raw=False, strict_map_key=False)
    unpacker.feed(data)
    header = data[0]
    markers = {}
    if 0x80 <= header <= 0x8f:
        count = unpacker.read_map_header()
        for _ in range(count):
            key = unpacker.unpack()
            markers[key] = data[unpacker.tell()]
            unpacker.skip()
    else:
        count = unpacker.read_array_header()
        for position in range(count):
            markers[position] = data[unpacker.tell()]
            unpacker.skip()
    return markers


class RecordFormsTest(unittest.TestCase):
    def test_every_record_reads_back_in_every_encoding(self):
        _, samples = dump.sample_records(seed=7)
        for encoding in records.ENCODINGS:
            for stem, _kind, record, fields in samples:
                with self.subTest(record=stem, encoding=encoding):
                    value = brv_reader.unpack(records.encode_record(record, fields, encoding))
                    if encoding == "array":
                        self.assertIsInstance(value, list)
                    else:
                        self.assertIsInstance(value, dict)
                        key_type = str if encoding == "name" else int
                        self.assertTrue(all(type(k) is key_type for k in value))
                    self.assertEqual(brv_reader.read_record(record, value), expected_fields(record, fields))

    def test_position_keys_are_unsigned_and_floats_keep_their_width(self):
        _, samples = dump.sample_records()
        time_fields = next(fields for stem, _, _, fields in samples if stem == "time")
        schema = records.SCHEMAS["BrvTimePacket"]
        for encoding in records.ENCODINGS:
            data = records.encode_record("BrvTimePacket", time_fields, encoding)
            markers = value_markers(data)
            for position, (name, kind) in enumerate(schema):
                with self.subTest(encoding=encoding, field=name):
                    marker = markers[name if encoding == "name" else position]
                    if kind == records.F64:
                        self.assertEqual(marker, 0xcb)
                    elif kind == records.F32:
                        self.assertEqual(marker, 0xca)
                    else:
                        self.assertLess(marker, 0x80)  # Deck and Beat: positive fixint
        # uint 8 and up never come out signed, also as map keys past the fixint range.
        self.assertEqual(records.encode_record("BrvDeckEventPacket",
                                               {"Event": "x", "Deck": 200, "Values": []}, "array"),
                         bytes([0x93, 0xa1, 0x78, 0xcc, 0xc8, 0x90]))

    def test_name_form_of_a_data_packet_matches_the_programs_own_bytes(self):
        key = hashlib.md5(b"Title").hexdigest()
        data = bytes(range(256)) * 4 + bytes(176)  # 1200 bytes
        packet = {"Type": "waveform", "Hash": key, "Total": 1200, "Order": 0, "TotalPackets": 1, "Data": data}
        expected = (b"\x86\xa4Type\xa8waveform\xa4Hash\xdc\x00\x20" + key.encode() +
                    b"\xa5Total\xcd\x04\xb0\xa5Order\x00\xacTotalPackets\x01\xa4Data\xc5\x04\xb0" + data)
        self.assertEqual(records.encode_record("BrvDataPacket", packet, "name"), expected)

    def test_waveform_data_carries_the_key_as_a_32_byte_bin(self):
        key = hashlib.md5(b"x").hexdigest()
        blob = records.encode_record("WaveformData", {"Hash": key, "Data": b"\x01", "Replace": False}, "name")
        self.assertEqual(blob, b"\x83\xa4Hash\xc4\x20" + key.encode() + b"\xa4Data\xc4\x01\x01\xa7Replace\xc2")

    def test_values_a_field_cannot_carry_are_refused(self):
        time_fields = next(f for s, _, _, f in dump.sample_records()[1] if s == "time")
        cases = [
            ("u8 256", "BrvTimePacket", dict(time_fields, Deck=256), "array"),
            ("u8 negative", "BrvTimePacket", dict(time_fields, Beat=-1), "name"),
            ("float for u8", "BrvTimePacket", dict(time_fields, Deck=2.5), "name"),
            ("int for bool", "WaveformData", {"Hash": "a" * 32, "Data": b"", "Replace": 1}, "name"),
            ("short key", "WaveformData", {"Hash": "a" * 31, "Data": b"", "Replace": True}, "name"),
            ("missing field", "BrvMetadataPacket", {"Deck": 1, "Title": "t"}, "position"),
            ("unknown field", "BrvCue", {"Time": 1.0, "Name": "", "Hotcue": False, "Colour": 1}, "array"),
            ("unknown encoding", "BrvCue", {"Time": 1.0, "Name": "", "Hotcue": False}, "json"),
        ]
        for label, record, fields, encoding in cases:
            with self.subTest(label):
                with self.assertRaises(records.EncodeError):
                    records.encode_record(record, fields, encoding)

    def test_as_f32_rounds_like_a_float32(self):
        self.assertEqual(records.as_f32(0.1), struct.unpack("<f", struct.pack("<f", 0.1))[0])
        self.assertNotEqual(records.as_f32(0.1), 0.1)


class ChunkingTest(unittest.TestCase):
    def test_chunks_reassemble_in_any_order(self):
        key = records.track_key("Some Title")
        shuffle = random.Random(3)
        for size in (0, 1, 1199, 1200, 1201, 3601, 150_000):
            with self.subTest(size=size):
                blob = bytes(shuffle.getrandbits(8) for _ in range(size))
                packets = records.chunk_packets("waveform", key, blob)
                self.assertEqual(len(packets), max(1, math.ceil(size / records.CHUNK_SIZE)))
                for order, packet in enumerate(packets):
                    self.assertEqual((packet["Order"], packet["Total"], packet["TotalPackets"]),
                                     (order, size, len(packets)))
                    self.assertLessEqual(len(packet["Data"]), records.CHUNK_SIZE)
                shuffle.shuffle(packets)
                transfers = brv_reader.Transfers()
                for packet in packets:
                    encoding = records.ENCODINGS[packet["Order"] % 3]
                    _, read = brv_reader.read_datagram(records.data_datagram(packet, encoding))
                    transfers.add(read)
                self.assertEqual(transfers.completed, {("waveform", key): blob})

    def test_waveform_request_datagram(self):
        cases = [(bytes([3, 2]), 2), (bytes([3, 6, 0]), 6), (bytes([3]), None), (bytes([9]), None),
                 (bytes([4, 0x93]), None), (b"", None)]
        for payload, deck in cases:
            with self.subTest(payload=payload.hex()):
                self.assertEqual(records.parse_waveform_request(payload), deck)
        self.assertEqual(records.waveform_request_datagram(4), b"\x03\x04")


if __name__ == "__main__":
    unittest.main()
