"""The command's own --help, read as a user reads it: the subcommands it lists, and for each its
options (every flag, -o and --output alike), the choices an option's value takes ({a,b,c}), and
the exit statuses of the closing line. Written from the help's layout alone, without the code
that makes the manual page and the completion from it."""

import re
import subprocess

ENTRY = re.compile(r"^  (\S.*?)(?:\s{2,}(.*))?$")
SECTION = re.compile(r"^([A-Z][A-Za-z ]*):$")


def read_help(command, *subcommand):
    """The help of `command` (a subcommand's with its name) as {"sections": {section: [(name,
    description)]}, "closing": text after the sections}."""
    text = subprocess.run([command, *subcommand, "--help"], capture_output=True, text=True,
                          check=True).stdout
    sections, closing, current = {}, [], None
    for line in text.splitlines():
        header = SECTION.match(line)
        entry = ENTRY.match(line)
        if header:
            current = sections.setdefault(header.group(1), [])
        elif current is not None and entry:
            current.append((entry.group(1), entry.group(2) or ""))
        elif current is not None and line.startswith("   ") and current:
            name, description = current[-1]
            current[-1] = (name, (description + " " + line.strip()).strip())
        elif not line.strip():
            current = None
        elif current is None and sections:
            closing.append(line)
    return {"sections": sections, "closing": " ".join(closing)}


def subcommands(command):
    """The subcommands the top-level help lists."""
    return [name.split()[0] for name, _ in read_help(command)["sections"].get("Subcommands", [])]


def options(command, *subcommand):
    """{flag: value} of a help's options: value None for a flag without one, else the text the
    help gives for it (TEXT:{mat,npy,ark}=mat and the like)."""
    found = {}
    for section, entries in read_help(command, *subcommand)["sections"].items():
        if section in ("Positionals", "Subcommands"):
            continue
        for name, _ in entries:
            flags, _, value = name.partition(" ")
            for flag in flags.split(","):
                found[flag] = value or None
    return found


def choices(value):
    """The values an option takes, from TEXT:{a,b,c}=a; None when it takes any."""
    listed = re.match(r"^[A-Z]+:\{([^}]*)\}", value or "")
    return listed.group(1).split(",") if listed else None


def exit_statuses(command):
    """The exit statuses the top-level help's closing line names, as text ("0", "130", ...)."""
    closing = read_help(command)["closing"]
    said = closing.partition("Exit status:")[2].strip()
    return sorted(set(re.findall(r"(?:^|, | or )(\d+)\b", said)), key=int)
