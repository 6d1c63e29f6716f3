"""Example datagrams and transfer payloads written to files, one per record and encoding."""

import json
import os

from . import records
from . import tracks

DUMP_TRACK_SECONDS = 8.0  # short, so the waveform still spans several chunks but files stay small


def _json_value(kind, value):
    if isinstance(kind, tuple):
        schema = records.SCHEMAS[kind[1]]
        return [_json_fields(schema, item) for item in value]
    if kind == records.F32:
        return records.as_f32(float(value))
    if kind == records.F64:
        return float(value)
    if kind == records.LIST_F64:
        return [float(v) for v in value]
    if kind == records.BYTES:
        return {"hex": bytes(value).hex()}
    if kind in (records.KEY_BYTES, records.KEY_ARRAY):
        return records.key_bytes(value).decode("ascii")
    return value


def _json_fields(schema, fields):
    return {name: _json_value(kind, fields[name]) for name, kind in schema}


def sample_records(seed=1, tempo=124.0):
    """(file stem, kind byte or None for a transfer payload, record name, fields) of every example."""
    track = tracks.make_track(seed, 1, 0, tempo, length=DUMP_TRACK_SECONDS)
    position = 3.3
    control = {"UpfaderA": 1.0, "UpfaderB": 0.75, "UpfaderC": 0.5, "UpfaderD": 0.25, "UpfaderE": 0.0,
               "UpfaderF": 0.0, "Crossfader": 0.5, "SeratoActive": 1, "AppState": "running"}
    time_fields = {"Position": position, "Position2": track.grid_position(position), "Pitch": 1.0,
                   "NormalizedPosition": position / track.length, "BPM": track.bpm, "Length": track.length,
                   "EQLow": 0.5, "EQMid": 0.25, "EQHigh": 0.75, "Deck": 1, "Beat": track.bar_beat(position)}
    metadata = {"Deck": 1, "Title": track.title, "Artist": track.artist, "Album": track.album,
                "FilePath": track.file_path}
    samples = [
        ("control", records.KIND_CONTROL, "BrvControlPacket", control),
        ("time", records.KIND_TIME, "BrvTimePacket", time_fields),
        ("metadata", records.KIND_METADATA, "BrvMetadataPacket", metadata),
        ("deck_event_loop_enter", records.KIND_DECK_EVENT, "BrvDeckEventPacket",
         {"Event": "loop_enter", "Deck": 1, "Values": [track.grid_time(4), track.grid_time(8)]}),
        ("deck_event_loop_exit", records.KIND_DECK_EVENT, "BrvDeckEventPacket",
         {"Event": "loop_exit", "Deck": 1, "Values": []}),
        ("waveform_data", None, "WaveformData", tracks.waveform_data_fields(track)),
        ("cues_payload", None, "BrvCuesPayload", tracks.cues_fields(track)),
        ("beatgrid_payload", None, "BeatgridPayload", tracks.beatgrid_fields(track)),
    ]
    return track, samples


def write_vectors(directory, seed=1, tempo=124.0):
    """Writes the examples and a manifest.json describing them; returns the file names written."""
    os.makedirs(directory, exist_ok=True)
    track, samples = sample_records(seed, tempo)
    entries = []
    written = []

    def put(name, data, entry):
        with open(os.path.join(directory, name), "wb") as out:
            out.write(data)
        written.append(name)
        entries.append(dict(entry, file=name, size=len(data)))

    for encoding in records.ENCODINGS:
        for stem, kind, record, fields in samples:
            body = records.encode_record(record, fields, encoding)
            data = body if kind is None else bytes([kind]) + body
            put(f"{stem}.{encoding}.bin", data, {
                "record": record, "kind": kind, "encoding": encoding,
                "fields": _json_fields(records.SCHEMAS[record], fields)})
        # One chunk of each transfer Type; the chunks of one transfer concatenate to its payload.
        for transfer_type, blob in tracks.transfer_blobs(track, encoding):
            for chunk in records.chunk_packets(transfer_type, track.key, blob):
                data = records.data_datagram(chunk, encoding)
                put(f"data_{transfer_type}_{chunk['Order']}.{encoding}.bin", data, {
                    "record": "BrvDataPacket", "kind": records.KIND_DATA, "encoding": encoding,
                    "fields": _json_fields(records.SCHEMAS["BrvDataPacket"], chunk)})
    put("waveform_request.bin", records.waveform_request_datagram(1),
        {"record": None, "kind": records.KIND_WAVEFORM_REQUEST, "encoding": "raw", "fields": {"deck": 1}})
    put("track.rwf", tracks.rwf_bytes(track), {"record": None, "kind": None, "encoding": "rwf",
                                                "fields": {"key": track.key}})
    manifest = {
        "track": {"title": track.title, "key": track.key, "bpm": track.bpm, "length": track.length,
                  "frames": tracks.frame_count(track), "channels": tracks.CHANNELS,
                  "sample_rate": tracks.SAMPLE_RATE, "samples_per_pixel": tracks.SAMPLES_PER_PIXEL},
        "files": entries,
    }
    with open(os.path.join(directory, "manifest.json"), "w", encoding="utf-8") as out:
        json.dump(manifest, out, indent=1)
        out.write("\n")
    written.append("manifest.json")
    return written
