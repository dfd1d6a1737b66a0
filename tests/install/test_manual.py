"""The manual page and the bash completion that the build made, against the command's own --help
as a user reads it (help_text.py): every subcommand and option the help gives, and nothing else;
the exit statuses; the values of an option that takes a list of them. Both are made from --help
whenever the command is built (package/manual/from_help.sh), so that options added to the command
reach them without an edit; when these tests fail, the message says what to mend."""

import os
import pathlib
import re
import subprocess

import pytest

import help_text

COMMAND = os.environ["MFCC39_COMMAND"]
PAGE = pathlib.Path(os.environ["MFCC39_MANUAL"])
COMPLETION = pathlib.Path(os.environ["MFCC39_COMPLETION"])
TEMPLATE = pathlib.Path(__file__).resolve().parents[2] / "package" / "manual" / "mfcc39.1.in"
MADE = ("the page and the completion are made from --help when the command is built, by "
        "package/manual/from_help.sh: rebuild; if they still differ, --help has a layout that "
        "package/manual/from_help.awk does not read, and that is where to mend it")
SUBCOMMANDS = help_text.subcommands(COMMAND)


def rendered(page):
    """The page as man shows it, wide enough that no line wraps, and what man warned of."""
    environment = {**os.environ, "MANWIDTH": "250", "MANPAGER": "cat", "PAGER": "cat"}
    result = subprocess.run(["man", "--warnings", "-l", str(page)], capture_output=True,
                            text=True, env=environment, check=True)
    return result.stdout, result.stderr


def sections(text):
    """{heading: lines} of a rendered page; a subcommand's own lines under "SUBCOMMANDS name"."""
    found, current = {}, None
    for line in text.splitlines():
        if re.match(r"^[A-Z][A-Z ]+$", line):
            current = found.setdefault(line, [])
        elif line.startswith("   ") and not line.startswith("    ") and current is not None:
            current = found.setdefault(f"SUBCOMMANDS {line.strip()}", [])
        elif current is not None:
            current.append(line)
    return found


def page_flags(lines):
    """The flags of the tagged paragraphs of a section: "-o, --output TEXT" gives -o, --output."""
    flags = set()
    for line in lines:
        tag = re.match(r"^ {7}(-[^\s,]+(?:, -[^\s,]+)*)", line)
        if tag:
            flags.update(tag.group(1).split(", "))
    return flags


def test_the_page_renders_without_warnings():
    text, warnings = rendered(PAGE)
    assert warnings == "", f"man warns of the page {PAGE}:\n{warnings}"
    for heading in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "SUBCOMMANDS", "EXIT STATUS",
                    "FILES", "EXAMPLES"):
        assert heading in sections(text), f"the page has no section {heading}"


@pytest.mark.parametrize("subcommand", [None, *SUBCOMMANDS])
def test_the_page_gives_each_option_of_the_help(subcommand):
    found = sections(rendered(PAGE)[0])
    heading = "OPTIONS" if subcommand is None else f"SUBCOMMANDS {subcommand}"
    assert heading in found, f"the page has no part for the subcommand {subcommand}: {MADE}"
    words = [subcommand] if subcommand else []
    expected = set(help_text.options(COMMAND, *words))
    shown = page_flags(found[heading])
    what = f"`mfcc39 {' '.join(words + ['--help'])}`"
    assert shown == expected, (f"the page's {heading} gives {sorted(shown - expected)} that "
                               f"{what} does not, and lacks {sorted(expected - shown)}: {MADE}")


def test_the_page_gives_the_exit_statuses_of_the_help():
    expected = help_text.exit_statuses(COMMAND)
    assert expected, "`mfcc39 --help` names no exit status"
    lines = sections(rendered(PAGE)[0])["EXIT STATUS"]
    tags = [re.match(r"^ {7}(\d+(?:(?:, | or )\d+)*)", line) for line in lines]
    shown = sorted({number for tag in tags if tag for number in re.findall(r"\d+", tag.group(1))},
                   key=int)
    assert shown == expected, f"the page's exit statuses are {shown}, the help's {expected}: {MADE}"


def test_the_written_part_of_the_page_names_only_options_the_command_has():
    every = set()
    for words in [[], *[[name] for name in SUBCOMMANDS]]:
        every.update(help_text.options(COMMAND, *words))
    written = TEMPLATE.read_text()
    named = set(re.findall(r"\\-\\-[a-z][a-z-]*", written))
    named = {flag.replace("\\-", "-") for flag in named}
    assert named, "the page's written part names no option: the test no longer reads it"
    unknown = sorted(named - every)
    assert not unknown, (f"{TEMPLATE} names {unknown}, which no --help of the command gives: "
                         "mend the page's written part to the options the command has now")
    used = set(re.findall(r"^mfcc39 ([a-z]+) ", written, re.MULTILINE))
    assert used <= set(SUBCOMMANDS), (f"{TEMPLATE}'s examples run {sorted(used - set(SUBCOMMANDS))}"
                                      ", which `mfcc39 --help` does not list: mend the examples")


def completed(*words):
    """What the completion offers for a command line whose last word is being typed."""
    script = (f"source {COMPLETION}\n"
              "COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); COMPREPLY=()\n"
              "_mfcc39\n"
              "printf '%s\\n' \"${COMPREPLY[@]}\"\n")
    result = subprocess.run(["bash", "-c", script, "completion", "mfcc39", *words],
                            capture_output=True, text=True, check=True)
    return sorted(filter(None, result.stdout.splitlines()))


def test_the_completion_offers_the_subcommands():
    assert completed("") == sorted(SUBCOMMANDS), MADE
    assert completed(SUBCOMMANDS[0][:2]) == sorted(
        name for name in SUBCOMMANDS if name.startswith(SUBCOMMANDS[0][:2])), MADE


@pytest.mark.parametrize("subcommand", [None, *SUBCOMMANDS])
def test_the_completion_offers_each_option_and_each_choice(subcommand):
    words = [subcommand] if subcommand else []
    expected = help_text.options(COMMAND, *words)
    what = f"`mfcc39 {' '.join(words + ['--help'])}`"
    assert completed(*words, "-") == sorted(expected), f"the options of {what}: {MADE}"
    for flag, value in expected.items():
        listed = help_text.choices(value)
        if listed:
            assert completed(*words, flag, "") == sorted(listed), f"{flag} of {what}: {MADE}"


def test_the_completion_offers_files_for_a_file(tmp_path):
    (tmp_path / "speech.wav").write_bytes(b"")
    (tmp_path / "speech.txt").write_bytes(b"")
    (tmp_path / "other.wav").write_bytes(b"")
    offered = completed(SUBCOMMANDS[0], str(tmp_path / "sp"))
    assert offered == [str(tmp_path / "speech.txt"), str(tmp_path / "speech.wav")], MADE
