"""BRV feed records and datagrams, encoded with python3-msgpack in all three record forms."""

import hashlib
import math
import struct

import msgpack

# A record goes out in one of these forms: a map keyed by field name, a map keyed by the
# field's unsigned position, or an array in declaration order.
ENCODINGS = ("name", "position", "array")

KIND_CONTROL = 0
KIND_TIME = 1
KIND_METADATA = 2
KIND_WAVEFORM_REQUEST = 3
KIND_DECK_EVENT = 4
KIND_DATA = 5

# The payload size of one transfer chunk; the program cuts its own waveforms the same way.
CHUNK_SIZE = 1200

KEY_LENGTH = 32

# Field types. ("records", NAME) is a list of nested records of the named schema.
F64, F32, U8, U32, U64, BOOL, STRING, BYTES = "f64", "f32", "u8", "u32", "u64", "bool", "string", "bytes"
LIST_F64, KEY_BYTES, KEY_ARRAY = "list_f64", "key_bytes", "key_array"

SCHEMAS = {
    "BrvControlPacket": [
        ("UpfaderA", F64), ("UpfaderB", F64), ("UpfaderC", F64), ("UpfaderD", F64),
        ("UpfaderE", F64), ("UpfaderF", F64), ("Crossfader", F64), ("SeratoActive", U8),
        ("AppState", STRING),
    ],
    "BrvTimePacket": [
        ("Position", F64), ("Position2", F64), ("Pitch", F64), ("NormalizedPosition", F64),
        ("BPM", F64), ("Length", F64), ("EQLow", F32), ("EQMid", F32), ("EQHigh", F32),
        ("Deck", U8), ("Beat", U8),
    ],
    "BrvMetadataPacket": [
        ("Deck", U8), ("Title", STRING), ("Artist", STRING), ("Album", STRING), ("FilePath", STRING),
    ],
    "BrvDeckEventPacket": [("Event", STRING), ("Deck", U8), ("Values", LIST_F64)],
    "BrvDataPacket": [
        ("Type", STRING), ("Hash", KEY_ARRAY), ("Total", U64), ("Order", U32),
        ("TotalPackets", U32), ("Data", BYTES),
    ],
    "WaveformData": [("Hash", KEY_BYTES), ("Data", BYTES), ("Replace", BOOL)],
    "BeatgridPayload": [("Hash", KEY_BYTES), ("Total", U32), ("Markers", ("records", "BeatgridMarker"))],
    "BeatgridMarker": [("Bpm", F32), ("Position", F32), ("Terminal", BOOL), ("BeatsToNext", U32)],
    "BrvCuesPayload": [("Hash", KEY_BYTES), ("Cues", ("records", "BrvCue"))],
    "BrvCue": [("Time", F32), ("Name", STRING), ("Hotcue", BOOL)],
}

_UNSIGNED_LIMITS = {U8: 0xFF, U32: 0xFFFFFFFF, U64: 0xFFFFFFFFFFFFFFFF}

_f64_packer = msgpack.Packer(use_single_float=False, use_bin_type=True)
_f32_packer = msgpack.Packer(use_single_float=True, use_bin_type=True)
_packer = msgpack.Packer(use_bin_type=True)


class EncodeError(ValueError):
    """A value that the record's field type cannot carry."""


def track_key(title):
    """The track key: lower-case hexadecimal MD5 of the title's UTF-8 bytes."""
    return hashlib.md5(title.encode("utf-8")).hexdigest()


def key_bytes(key):
    """The 32 ASCII bytes that carry a track key in a record."""
    raw = key.encode("ascii") if isinstance(key, str) else bytes(key)
    if len(raw) != KEY_LENGTH:
        raise EncodeError(f"a track key has {KEY_LENGTH} bytes, got {len(raw)}")
    return raw


def as_f32(value):
    """The value as the receiver holds an f32 field: rounded to single precision."""
    return struct.unpack("<f", struct.pack("<f", value))[0]


def _encode_unsigned(kind, value):
    if isinstance(value, bool) or not isinstance(value, int):
        raise EncodeError(f"{kind} field needs an integer, got {value!r}")
    if value < 0 or value > _UNSIGNED_LIMITS[kind]:
        raise EncodeError(f"{value} is out of range for {kind}")
    # python3-msgpack writes non-negative integers in the shortest unsigned form.
    return _packer.pack(value)


def _encode_value(kind, value, encoding):
    if isinstance(kind, tuple):
        schema_name = kind[1]
        out = bytearray(_packer.pack_array_header(len(value)))
        for item in value:
            out += encode_record(schema_name, item, encoding)
        return bytes(out)
    if kind == F64:
        return _f64_packer.pack(float(value))
    if kind == F32:
        # Written as float 32 so that decoders see that form as well as float 64 elsewhere.
        return _f32_packer.pack(float(value))
    if kind in _UNSIGNED_LIMITS:
        return _encode_unsigned(kind, value)
    if kind == BOOL:
        if not isinstance(value, bool):
            raise EncodeError(f"bool field needs True or False, got {value!r}")
        return _packer.pack(value)
    if kind == STRING:
        if not isinstance(value, str):
            raise EncodeError(f"string field needs text, got {value!r}")
        return _packer.pack(value)
    if kind == BYTES:
        return _packer.pack(bytes(value))
    if kind == LIST_F64:
        out = bytearray(_packer.pack_array_header(len(value)))
        for item in value:
            out += _f64_packer.pack(float(item))
        return bytes(out)
    if kind == KEY_BYTES:
        return _packer.pack(key_bytes(value))
    if kind == KEY_ARRAY:
        return _packer.pack(list(key_bytes(value)))
    raise EncodeError(f"unknown field type {kind!r}")


def encode_record(schema_name, fields, encoding):
    """One record as a MessagePack value in the given form; every field must be given."""
    if encoding not in ENCODINGS:
        raise EncodeError(f"unknown encoding {encoding!r}; expected one of {', '.join(ENCODINGS)}")
    schema = SCHEMAS[schema_name]
    unknown = set(fields) - {name for name, _ in schema}
    if unknown:
        raise EncodeError(f"{schema_name} has no field {sorted(unknown)[0]}")
    out = bytearray()
    if encoding == "array":
        out += _packer.pack_array_header(len(schema))
    else:
        out += _packer.pack_map_header(len(schema))
    for position, (name, kind) in enumerate(schema):
        if name not in fields:
            raise EncodeError(f"{schema_name} needs field {name}")
        if encoding == "name":
            out += _packer.pack(name)
        elif encoding == "position":
            out += _packer.pack(position)
        out += _encode_value(kind, fields[name], encoding)
    return bytes(out)


def datagram(kind, schema_name, fields, encoding):
    """A feed datagram: the kind byte, then the record."""
    return bytes([kind]) + encode_record(schema_name, fields, encoding)


def control_datagram(fields, encoding):
    return datagram(KIND_CONTROL, "BrvControlPacket", fields, encoding)


def time_datagram(fields, encoding):
    return datagram(KIND_TIME, "BrvTimePacket", fields, encoding)


def metadata_datagram(fields, encoding):
    return datagram(KIND_METADATA, "BrvMetadataPacket", fields, encoding)


def deck_event_datagram(fields, encoding):
    return datagram(KIND_DECK_EVENT, "BrvDeckEventPacket", fields, encoding)


def waveform_request_datagram(deck):
    """The raw two-byte request [3, deck] that the program sends to a gateway."""
    return bytes([KIND_WAVEFORM_REQUEST, deck])


def parse_waveform_request(payload):
    """The requested deck of a [3, deck] datagram, or None for anything else."""
    if len(payload) >= 2 and payload[0] == KIND_WAVEFORM_REQUEST:
        return payload[1]
    return None


def deck_command_datagram(command, value, deck):
    """A deck command as the program sends it to a gateway's port 7000: [command, value, deck] after kind 4."""
    return bytes([KIND_DECK_EVENT]) + _packer.pack([command, value, deck])


def parse_deck_command(payload):
    """(command, value, deck) of a deck command datagram, or None for anything else."""
    if len(payload) < 2 or payload[0] != KIND_DECK_EVENT:
        return None
    try:
        value = msgpack.unpackb(payload[1:], raw=False)
    except (ValueError, TypeError):  # not MessagePack, trailing bytes, a map with list keys
        return None
    if (not isinstance(value, list) or len(value) != 3 or not isinstance(value[0], str)
            or not all(isinstance(v, int) and not isinstance(v, bool) and 0 <= v <= 0xFF for v in value[1:])):
        return None
    return value[0], value[1], value[2]


def chunk_packets(transfer_type, key, blob, chunk_size=CHUNK_SIZE):
    """The BrvDataPacket field sets that carry one blob, in Order."""
    if chunk_size < 1:
        raise EncodeError("chunk size must be at least 1")
    total_packets = max(1, math.ceil(len(blob) / chunk_size))
    return [
        {
            "Type": transfer_type,
            "Hash": key,
            "Total": len(blob),
            "Order": order,
            "TotalPackets": total_packets,
            "Data": blob[order * chunk_size:(order + 1) * chunk_size],
        }
        for order in range(total_packets)
    ]


def data_datagram(fields, encoding):
    return datagram(KIND_DATA, "BrvDataPacket", fields, encoding)
