"""Test-side reader of the simulator's records: python3-msgpack values back to named fields."""

import os
import sys

import msgpack

TOOL_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "feed-sim")
sys.path.insert(0, os.path.abspath(TOOL_DIR))

from feedsim import records  # noqa: E402

FEED_SIM = os.environ.get("FEED_SIM", os.path.join(os.path.abspath(TOOL_DIR), "feed-sim"))


class ReadError(AssertionError):
    pass


def unpack(data):
    """The first MessagePack value of data; bytes after it are ignored, as the receiver does."""
    unpacker = msgpack.Unpacker(raw=False, strict_map_key=False)
    unpacker.feed(data)
    return next(unpacker)


def _read_value(kind, value):
    if isinstance(kind, tuple):
        if not isinstance(value, list):
            raise ReadError(f"expected a list of {kind[1]}, got {value!r}")
        return [read_record(kind[1], item) for item in value]
    if kind in (records.F64, records.F32):
        if not isinstance(value, float):
            raise ReadError(f"expected a float, got {value!r}")
        return value
    if kind in (records.U8, records.U32, records.U64):
        if isinstance(value, bool) or not isinstance(value, int) or value < 0:
            raise ReadError(f"expected an unsigned integer, got {value!r}")
        return value
    if kind == records.BOOL:
        if not isinstance(value, bool):
            raise ReadError(f"expected a bool, got {value!r}")
        return value
    if kind == records.STRING:
        if not isinstance(value, str):
            raise ReadError(f"expected a str, got {value!r}")
        return value
    if kind == records.BYTES:
        if not isinstance(value, bytes):
            raise ReadError(f"expected a bin, got {value!r}")
        return value
    if kind == records.LIST_F64:
        if not isinstance(value, list) or not all(isinstance(v, float) for v in value):
            raise ReadError(f"expected a list of floats, got {value!r}")
        return value
    if kind == records.KEY_BYTES:
        if not isinstance(value, bytes) or len(value) != 32:
            raise ReadError(f"expected a bin of 32 bytes, got {value!r}")
        return value.decode("ascii")
    if kind == records.KEY_ARRAY:
        if not isinstance(value, list) or len(value) != 32 or not all(0 <= v <= 255 for v in value):
            raise ReadError(f"expected an array of 32 bytes, got {value!r}")
        return bytes(value).decode("ascii")
    raise ReadError(f"unknown field type {kind!r}")


def read_record(schema_name, value):
    """Named fields of a record given as a map by name, a map by position or an array."""
    schema = records.SCHEMAS[schema_name]
    if isinstance(value, list):
        if len(value) != len(schema):
            raise ReadError(f"{schema_name}: array of {len(value)}, expected {len(schema)}")
        items = {name: value[i] for i, (name, _) in enumerate(schema)}
    elif isinstance(value, dict):
        items = {}
        for key, item in value.items():
            if isinstance(key, int) and not isinstance(key, bool):
                name = schema[key][0]
            elif isinstance(key, str):
                name = key
            else:
                raise ReadError(f"{schema_name}: bad key {key!r}")
            if name in items:
                raise ReadError(f"{schema_name}: duplicate field {name}")
            items[name] = item
    else:
        raise ReadError(f"{schema_name}: expected a map or an array, got {value!r}")
    missing = [name for name, _ in schema if name not in items]
    if missing:
        raise ReadError(f"{schema_name}: missing {missing}")
    return {name: _read_value(kind, items[name]) for name, kind in schema}


def read_datagram(data):
    """(kind, named fields) of a feed datagram."""
    names = {records.KIND_CONTROL: "BrvControlPacket", records.KIND_TIME: "BrvTimePacket",
             records.KIND_METADATA: "BrvMetadataPacket", records.KIND_DECK_EVENT: "BrvDeckEventPacket",
             records.KIND_DATA: "BrvDataPacket"}
    kind = data[0]
    return kind, read_record(names[kind], unpack(data[1:]))


class Transfers:
    """Collects data chunks per (Type, Hash) the way the program's listener completes them."""

    def __init__(self):
        self._chunks = {}
        self.completed = {}

    def add(self, packet):
        key = (packet["Type"], packet["Hash"])
        chunks = self._chunks.setdefault(key, {})
        total_packets = packet["TotalPackets"]
        chunks.setdefault(packet["Order"], packet["Data"])
        complete = (len(chunks) == total_packets if total_packets
                    else sorted(chunks) == list(range(len(chunks)))
                    and sum(map(len, chunks.values())) == packet["Total"])
        if complete:
            del self._chunks[key]
            self.completed[key] = b"".join(chunks[order] for order in sorted(chunks))
