"""The feed-sim command: its options and the example files of --dump."""

import json
import os
import subprocess
import tempfile
import unittest

import brv_reader
from brv_reader import records

PYTHON = "/usr/bin/python3"


def run_sim(*args, timeout=60):
    return subprocess.run([PYTHON, brv_reader.FEED_SIM, *args], capture_output=True, text=True, timeout=timeout)


def json_fields(schema_name, fields):
    """Fields as the manifest writes them: bytes as {"hex": ...}."""
    out = {}
    for name, kind in records.SCHEMAS[schema_name]:
        value = fields[name]
        if isinstance(kind, tuple):
            value = [json_fields(kind[1], item) for item in value]
        elif kind == records.BYTES:
            value = {"hex": value.hex()}
        out[name] = value
    return out


class DumpTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.result = run_sim("--dump", cls.tmp.name, "--seed", "4")
        with open(os.path.join(cls.tmp.name, "manifest.json"), encoding="utf-8") as f:
            cls.manifest = json.load(f)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def read(self, name):
        with open(os.path.join(self.tmp.name, name), "rb") as f:
            return f.read()

    def test_every_record_kind_in_every_encoding(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr)
        entries = self.manifest["files"]
        kinds = {(e["record"], e["encoding"]) for e in entries}
        for record in ("BrvControlPacket", "BrvTimePacket", "BrvMetadataPacket", "BrvDeckEventPacket",
                       "BrvDataPacket", "WaveformData", "BrvCuesPayload", "BeatgridPayload"):
            for encoding in records.ENCODINGS:
                self.assertIn((record, encoding), kinds)
        self.assertEqual(sorted(os.listdir(self.tmp.name)), sorted([e["file"] for e in entries] + ["manifest.json"]))
        for entry in entries:
            if entry["record"] is None:
                continue
            with self.subTest(file=entry["file"]):
                data = self.read(entry["file"])
                self.assertEqual(len(data), entry["size"])
                if entry["kind"] is None:
                    fields = brv_reader.read_record(entry["record"], brv_reader.unpack(data))
                else:
                    kind, fields = brv_reader.read_datagram(data)
                    self.assertEqual(kind, entry["kind"])
                self.assertEqual(json_fields(entry["record"], fields), entry["fields"])

    def test_chunks_make_up_the_payloads_and_the_rwf_file(self):
        key = self.manifest["track"]["key"]
        waveform_file = self.read("track.rwf")
        self.assertEqual(self.read("waveform_request.bin"), b"\x03\x01")
        for encoding in records.ENCODINGS:
            with self.subTest(encoding=encoding):
                transfers = brv_reader.Transfers()
                chunk_files = [e["file"] for e in self.manifest["files"]
                               if e["record"] == "BrvDataPacket" and e["encoding"] == encoding]
                self.assertGreater(len(chunk_files), 3)  # the waveform spans several chunks
                for name in chunk_files:
                    transfers.add(brv_reader.read_datagram(self.read(name))[1])
                self.assertEqual(transfers.completed[("waveform", key)], self.read(f"waveform_data.{encoding}.bin"))
                self.assertEqual(transfers.completed[("cues", key)], self.read(f"cues_payload.{encoding}.bin"))
                self.assertEqual(transfers.completed[("beatgrid", key)],
                                 self.read(f"beatgrid_payload.{encoding}.bin"))
                waveform = brv_reader.read_record("WaveformData",
                                                  brv_reader.unpack(self.read(f"waveform_data.{encoding}.bin")))
                self.assertEqual(waveform["Data"], waveform_file)
                self.assertEqual(waveform["Hash"], key)


class OptionsTest(unittest.TestCase):
    def test_help_names_every_option(self):
        result = run_sim("--help")
        self.assertEqual(result.returncode, 0)
        for option in ("--host", "--port", "--mode", "--decks", "--duration", "--tempo", "--seed", "--encoding",
                       "--source", "--mixer-source", "--feed-port-requests", "--dump"):
            self.assertIn(option, result.stdout)

    def test_bad_values_are_refused_before_anything_is_sent(self):
        for args in (["--decks", "7"], ["--decks", "0"], ["--port", "0"], ["--port", "70000"],
                     ["--host", "localhost"], ["--source", "127.0.0.300"], ["--tempo", "nan"],
                     ["--duration", "-1"], ["--encoding", "json"], ["--mode", "party"]):
            with self.subTest(args=args):
                result = run_sim(*args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn("error", result.stderr)

    def test_an_unusable_dump_folder_is_reported(self):
        with tempfile.NamedTemporaryFile() as not_a_folder:
            result = run_sim("--dump", os.path.join(not_a_folder.name, "sub"))
        self.assertEqual(result.returncode, 1)
        self.assertIn("Failed to write examples", result.stderr)


if __name__ == "__main__":
    unittest.main()
