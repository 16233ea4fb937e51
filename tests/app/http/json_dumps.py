"""Writes, for each y_*.json of a folder that Python's json module reads, NAME.compact
(json.dumps with "," and ":" separators) and NAME.pretty (indent=2), both without ASCII
escaping; NAME.skip for a file it cannot read or write. Run with Debian's /usr/bin/python3."""
import json
import pathlib
import sys

src, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
for path in sorted(src.glob("y_*.json")):
    name = path.stem
    try:
        value = json.loads(path.read_bytes().decode("utf-8"))
        compact = json.dumps(value, separators=(",", ":"), ensure_ascii=False)
        pretty = json.dumps(value, indent=2, ensure_ascii=False)
        (out / (name + ".compact")).write_bytes(compact.encode("utf-8"))
        (out / (name + ".pretty")).write_bytes(pretty.encode("utf-8"))
    except (ValueError, RecursionError):
        (out / (name + ".skip")).write_bytes(b"")
