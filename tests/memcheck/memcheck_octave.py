#!/usr/bin/env python3
"""Runs Octave under memcheck and fails on anything the module is to blame for.

Blamed on the module:
  - every error that is not a leak (invalid read or write, use of an uninitialised value, bad
    free, ...), wherever memcheck saw it: the host has none of its own in these runs, and an
    uninitialised value the module hands over is only seen when the host reads it;
  - every leak whose allocation passed through the module's code.
Suppressed: the host's own start-up leaks (octave_startup.supp) and the host's known defects
(octave_host_defects.supp), each counted by name in the summary. Any other host leak is shown and
counted but not blamed.

  memcheck_octave.py --valgrind PATH --octave PATH --module FILE [--expect-faults] -- OCTAVE_ARGS
"""
import argparse
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))


def frames(error):
    stack = error.find("stack")
    return [] if stack is None else stack.findall("frame")


def describe(error):
    what = error.find("xwhat")
    text = what.findtext("text") if what is not None else error.findtext("what")
    lines = [f"{error.findtext('kind')}: {text}"]
    for frame in frames(error)[:12]:
        where = frame.findtext("file") or frame.findtext("obj") or "?"
        line = frame.findtext("line")
        lines.append(f"    {frame.findtext('fn') or '?'} ({where}{':' + line if line else ''})")
    return "\n".join(lines)


def leaked_bytes(error):
    what = error.find("xwhat")
    return int(what.findtext("leakedbytes") or 0) if what is not None else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--valgrind", required=True)
    parser.add_argument("--octave", required=True)
    parser.add_argument("--module", required=True, help="the module file to hold to account")
    parser.add_argument("--expect-faults", action="store_true",
                        help="pass only when both a leak and another error are blamed (a control)")
    parser.add_argument("octave_args", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    octave_args = [a for a in args.octave_args if a != "--"]
    module = os.path.realpath(args.module)

    with tempfile.TemporaryDirectory() as scratch:
        report = os.path.join(scratch, "memcheck.xml")
        command = [
            args.valgrind, "--tool=memcheck", "--leak-check=full", "--num-callers=64",
            # Symbols of a module the host has unloaded by the time the leaks are listed.
            "--keep-debuginfo=yes",
            f"--suppressions={os.path.join(HERE, 'octave_startup.supp')}",
            f"--suppressions={os.path.join(HERE, 'octave_host_defects.supp')}",
            "--xml=yes", f"--xml-file={report}",
            args.octave, "--norc", "--no-history", "--no-gui", "--quiet",
        ] + octave_args
        status = subprocess.run(command).returncode
        root = ET.parse(report).getroot()

    blamed_leaks, blamed_errors, host_leaks = [], [], []
    for error in root.findall("error"):
        in_module = any(os.path.realpath(f.findtext("obj") or "/") == module
                        for f in frames(error))
        if not error.findtext("kind").startswith("Leak_"):
            blamed_errors.append(error)
        elif in_module:
            blamed_leaks.append(error)
        else:
            host_leaks.append(error)
    counts = root.findall("suppcounts")
    suppressed = {p.findtext("name"): int(p.findtext("count"))
                  for p in (counts[-1].findall("pair") if counts else [])}
    definitely = sum(leaked_bytes(e) for e in blamed_leaks
                     if e.findtext("kind") == "Leak_DefinitelyLost")

    for error in blamed_errors + blamed_leaks:
        print(describe(error), file=sys.stderr)
    for error in host_leaks:
        print("host, not blamed: " + describe(error), file=sys.stderr)
    print(f"memcheck: the module: {len(blamed_errors)} errors, {len(blamed_leaks)} leaks, "
          f"{definitely} bytes definitely lost; the host: suppressed loss records {suppressed}, "
          f"{len(host_leaks)} other leaks ({sum(leaked_bytes(e) for e in host_leaks)} bytes); "
          f"Octave exited with {status}")
    if args.expect_faults:
        return 0 if blamed_errors and blamed_leaks else 1
    return 0 if status == 0 and not blamed_errors and not blamed_leaks else 1


if __name__ == "__main__":
    sys.exit(main())
