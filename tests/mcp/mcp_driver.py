#!/usr/bin/python3
"""A byte-exact MCP client over the abstract socket: each case sends raw bytes and checks the raw
replies. Usage: mcp_driver.py [socket name]. Prints one line per failed case; exits 1 when any failed."""
import json
import socket
import sys

NAME = (sys.argv[1] if len(sys.argv) > 1 else "QuillmarshViewerPro-mcp.sock").encode()
failures = []


def connect(address=b"\0" + NAME):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(5)
    s.connect(address)
    return s


def read_until_closed(s):
    data = b""
    while True:
        chunk = s.recv(65536)
        if not chunk:
            return data
        data += chunk


def exchange(sent, close_sending=True):
    """Sends the bytes, closes the sending side and returns everything the server writes until it
    closes the connection."""
    s = connect()
    s.sendall(sent)
    if close_sending:
        s.shutdown(socket.SHUT_WR)
    try:
        return read_until_closed(s)
    finally:
        s.close()


def check(case, got, expected):
    if got != expected:
        failures.append(f"{case}: got {got!r}, expected {expected!r}")


PING_1 = b'{"id":1,"jsonrpc":"2.0","result":{}}\n'

# One request per line, each line's reply (or nothing).
check("ping id 1", exchange(b'{"jsonrpc":"2.0","id":1,"method":"ping"}\n'), PING_1)
check("ping reply is 36 bytes", len(PING_1) - 1, 36)
check("unknown method, id a", exchange(b'{"jsonrpc":"2.0","id":"a","method":"foo"}\n'),
      b'{"error":{"code":-32601,"message":"Method not found: foo"},"id":"a","jsonrpc":"2.0"}\n')
check("no method", exchange(b'{"jsonrpc":"2.0","id":7}\n'),
      b'{"error":{"code":-32601,"message":"Method not found: "},"id":7,"jsonrpc":"2.0"}\n')
check("method not a string", exchange(b'{"id":7,"method":5}\n'),
      b'{"error":{"code":-32601,"message":"Method not found: "},"id":7,"jsonrpc":"2.0"}\n')
check("id null", exchange(b'{"id":null,"method":"ping"}\n'), b'{"id":null,"jsonrpc":"2.0","result":{}}\n')
check("id copied whatever its type", exchange(b'{"id":{"z":[1,2.5,"x"],"a":true},"method":"ping"}\n'),
      b'{"id":{"a":true,"z":[1,2.5,"x"]},"jsonrpc":"2.0","result":{}}\n')
check("no reply without id", exchange(b'{"jsonrpc":"2.0","method":"ping"}\n'), b"")
check("no reply for notifications",
      exchange(b'{"jsonrpc":"2.0","method":"notifications/initialized"}\n'), b"")
for text in [b"[]", b'[{"id":1,"method":"ping"}]', b"5", b'"ping"', b"null", b"{}", b"true"]:
    check(f"no reply for {text!r}", exchange(text + b"\n"), b"")

# The session reads on after a parse error and skips blank lines.
got = exchange(b"this is not json\n \t \r\n\n\xe3\x80\x80\n" + b' \t{"id":2,"method":"ping"}\t \r\n')
lines = got.split(b"\n")
check("parse error then ping: line count", len(lines), 3)
if len(lines) == 3:
    error = json.loads(lines[0])
    check("parse error code", error.get("error", {}).get("code"), -32700)
    check("parse error id", "id" in error and error["id"] is None, True)
    check("parse error message", error.get("error", {}).get("message", "").startswith("Parse error: "), True)
    check("parse error key order", lines[0].startswith(b'{"error":{"code":-32700,"message":"Parse error: '),
          True)
    check("ping after parse error", lines[1] + b"\n", b'{"id":2,"jsonrpc":"2.0","result":{}}\n')

# A last line without a line feed is answered before the end.
check("last line without line feed", exchange(b'{"id":1,"method":"ping"}\n{"id":3,"method":"ping"}'),
      PING_1 + b'{"id":3,"jsonrpc":"2.0","result":{}}\n')

# Invalid UTF-8 ends the session unanswered; what came before is answered.
check("invalid UTF-8 ends the session",
      exchange(b'{"id":1,"method":"ping"}\n{"id":"\xff","method":"ping"}\n{"id":4,"method":"ping"}\n'),
      PING_1)
check("invalid UTF-8 in white space", exchange(b'\xc3\n{"id":4,"method":"ping"}\n'), b"")

# initialize: the version echoed when it is a string, else the default.
for params, version in [(b'{"protocolVersion":"2025-06-18"}', "2025-06-18"), (b'{"protocolVersion":""}', ""),
                        (b'{"protocolVersion":"nonsense"}', "nonsense"), (b'{"protocolVersion":5}', "2024-11-05"),
                        (None, "2024-11-05"), (b"[]", "2024-11-05")]:
    request = b'{"id":1,"method":"initialize"' + (b',"params":' + params if params else b"") + b"}\n"
    got = exchange(request)
    try:
        result = json.loads(got)["result"]
        check(f"initialize {params!r}: version", result["protocolVersion"], version)
        check(f"initialize {params!r}: capabilities", result["capabilities"], {"tools": {}})
        info = result["serverInfo"]
        check("server name", (info["name"], info["title"], info["version"]),
              ("quillmarsh-viewer", "Quillmarsh Viewer Pro", "0.0.0"))
        icon = info["icons"][0]
        check("icon", (icon["mimeType"], icon["sizes"], icon["src"].startswith("data:image/png;base64,iVBOR")),
              ("image/png", ["256x256"], True))
        check("reply is compact and sorted", got,
              json.dumps(json.loads(got), sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode()
              + b"\n")
    except (ValueError, KeyError, IndexError) as e:
        failures.append(f"initialize {params!r}: {e!r} in {got[:200]!r}")

# Several requests on one connection are answered in order.
got = exchange(b"".join(b'{"id":%d,"method":"ping"}\n' % i for i in range(100)))
check("100 pings in order", got, b"".join(b'{"id":%d,"jsonrpc":"2.0","result":{}}\n' % i for i in range(100)))

# A trailing NUL counted in the address length names another socket, where nothing listens.
try:
    connect(b"\0" + NAME + b"\0").close()
    failures.append("a 32-byte address reached a listener")
except ConnectionRefusedError:
    pass

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
