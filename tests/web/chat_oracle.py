#!/usr/bin/python3
"""A chat peer written against python3-cryptography and python3-msgpack, for the chat tests.

  open-group KEYHEX     each stdin line a blob (hex) under the group key made from the key's bytes
                        (first 32, zero-filled); prints the plaintext as JSON, or ERR
  open-server KEYHEX    the same under the key itself (16, 24 or 32 bytes); prints the text as JSON
  seal-group KEYHEX KIND  prints a blob (hex) of a plaintext this side writes: "reordered" (a map in
                        another order with an extra key) or "array" (three elements)
"""
import json
import os
import sys

import msgpack
from cryptography.hazmat.primitives.ciphers.aead import AESGCM


def group_key(key):
    return (key + bytes(32))[:32]


def open_blob(key, blob):
    return AESGCM(key).decrypt(blob[:12], blob[12:], None)


def main():
    mode, key = sys.argv[1], bytes.fromhex(sys.argv[2])
    if mode in ("open-group", "open-server"):
        k = group_key(key) if mode == "open-group" else key
        for line in sys.stdin:
            line = line.strip()
            if not line:
                continue
            try:
                plain = open_blob(k, bytes.fromhex(line))
            except Exception:  # noqa: BLE001 - any failure is the answer
                print("ERR")
                continue
            if mode == "open-group":
                record = msgpack.unpackb(plain, raw=False)
                print(json.dumps({"record": record, "hex": plain.hex()}))
            else:
                print(json.dumps({"text": plain.decode("utf-8")}))
        return 0
    if mode == "seal-group":
        kind = sys.argv[3]
        if kind == "reordered":
            plain = msgpack.packb({"timestamp": 1700000000, "extra": [1, 2], "message": "hi there",
                                   "sender": "Zo\u00eb"})
        else:
            plain = msgpack.packb(["Zo\u00eb", "hi there", 1700000000])
        nonce = os.urandom(12)
        print((nonce + AESGCM(group_key(key)).encrypt(nonce, plain, None)).hex())
        return 0
    return 2


if __name__ == "__main__":
    sys.exit(main())
