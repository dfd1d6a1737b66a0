"""A reader of the command's JSON lines for the tests, from their description (docs/stream.md):
every line one object, and a text that is not UTF-8 escaped whole by the report's rule."""

import json


def escaped(data):
    """Bytes as the report's TSV writes them: a backslash as \\\\, tab, line feed and carriage
    return as \\t, \\n and \\r, and \\xHH for any other control byte and every byte that is not
    part of valid UTF-8."""
    out = []
    for c in data.decode("utf-8", "surrogateescape"):
        if c == "\\":
            out.append("\\\\")
        elif c in "\t\n\r":
            out.append({"\t": "\\t", "\n": "\\n", "\r": "\\r"}[c])
        elif ord(c) < 0x20 or ord(c) == 0x7F:
            out.append(f"\\x{ord(c):02x}")
        elif 0xDC80 <= ord(c) <= 0xDCFF:  # a byte that is not part of valid UTF-8
            out.append(f"\\x{ord(c) - 0xDC00:02x}")
        else:
            out.append(c)
    return "".join(out)


def stream_text(data):
    """Bytes as the stream gives them: the text itself when valid UTF-8, otherwise escaped."""
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return escaped(data)


def records(stdout):
    """Every line of a stream, parsed: each ends in a line feed and holds one object with a
    type."""
    assert stdout.endswith(b"\n"), stdout[-200:]
    parsed = [json.loads(line) for line in stdout[:-1].split(b"\n")]
    assert all(isinstance(record, dict) and "type" in record for record in parsed)
    return parsed
