# The manual page and the bash completion of the command mfcc39, made from its own --help and that
# of each subcommand (package/manual/from_help.sh gathers them), so that every subcommand and
# option the command has reaches both without an edit here.
#
#   awk -v mode=manual -v version=X.Y.Z -v date=YYYY-MM-DD -f from_help.awk TEMPLATE HELP
#   awk -v mode=completion -f from_help.awk HELP
#   awk -v mode=subcommands -f from_help.awk HELP     the subcommands' names, on one line
#
# HELP is the top-level help after a line "@@ help", then each subcommand's after a line
# "@@ help NAME". A help, as CLI11 writes it: description lines, "Usage: ...", sections headed
# "Name:" whose entries start two spaces in (name, a gap of two spaces or more, the description;
# a long name puts the description on the next line, indented further), and closing lines. In
# manual mode the template's lines @SYNOPSIS@, @OPTIONS@, @SUBCOMMANDS@ and @EXIT_STATUS@ give
# way to what the help says, and @VERSION@ and @DATE@ to the values given.

FILENAME != ARGV[ARGC - 1] {
    template[++template_lines] = $0
    next
}

/^@@ help/ {
    help = NF > 2 ? $3 : ""
    helps[++help_count] = help
    phase[help] = "description"
    section = ""
    next
}

phase[help] == "description" && /^Usage: / {
    usage[help] = substr($0, 8)
    phase[help] = "body"
    next
}

phase[help] == "description" {
    if (NF > 0) {
        description[help] = description[help] (description[help] == "" ? "" : " ") $0
    }
    next
}

/^[A-Z][A-Za-z ]*:$/ {
    section = substr($0, 1, length($0) - 1)
    next
}

/^  [^ ]/ && section != "" {
    line = substr($0, 3)
    entry = ++entries[help]
    entry_section[help, entry] = section
    if (match(line, /  +/)) {
        entry_name[help, entry] = substr(line, 1, RSTART - 1)
        entry_text[help, entry] = substr(line, RSTART + RLENGTH)
    } else {
        entry_name[help, entry] = line
        entry_text[help, entry] = ""
    }
    next
}

/^   +[^ ]/ && section != "" && entries[help] > 0 {
    text = $0
    sub(/^ +/, "", text)
    entry = entries[help]
    entry_text[help, entry] = entry_text[help, entry] (entry_text[help, entry] == "" ? "" : " ") text
    next
}

NF == 0 {
    section = ""
    next
}

{
    closing[help] = closing[help] (closing[help] == "" ? "" : " ") $0
}

# An entry's flags ("-o, --output") or, for a positional, its name; and what its value is.
function entry_flags(help, entry,    words) {
    split(entry_name[help, entry], words, " ")
    return words[1]
}

function entry_value(help, entry,    value) {
    value = entry_name[help, entry]
    if (!sub(/^[^ ]+ /, "", value)) {
        return ""
    }
    return value
}

function is_positional(help, entry) {
    return entry_flags(help, entry) !~ /^-/
}

# Text for roff: backslashes and the minus of an option kept as typed, no line taken for a
# request.
function roff(text) {
    gsub(/\\/, "\\e", text)
    text = dash_options(text)
    if (text ~ /^[.']/) {
        text = "\\&" text
    }
    return text
}

function dash_options(text,    done, word) {
    done = ""
    while (match(text, /(^|[ (\[,])--?[A-Za-z][A-Za-z0-9-]*/)) {
        word = substr(text, RSTART, RLENGTH)
        gsub(/-/, "\\-", word)
        done = done substr(text, 1, RSTART - 1) word
        text = substr(text, RSTART + RLENGTH)
    }
    return done text
}

function usage_roff(text,    words, count, w, out, word) {
    count = split(text, words, " ")
    out = ""
    for (w = 1; w <= count; w++) {
        word = words[w]
        if (word ~ /^\[[A-Z]+\]$/) {
            word = "[\\fI" substr(word, 2, length(word) - 2) "\\fR]"
        } else if (word ~ /^[A-Z]/) {
            word = "\\fI" word "\\fR"
        } else {
            word = "\\fB" roff(word) "\\fR"
        }
        out = out (w > 1 ? " " : "") word
    }
    return out
}

# An entry as a tagged paragraph: its flags in bold, its value in italics (a list of choices as
# a|b|c), then its description, with its default and whether it is required.
function entry_roff(help, entry,    flags, value, text, notes, choices) {
    flags = entry_flags(help, entry)
    value = entry_value(help, entry)
    text = entry_text[help, entry]
    notes = ""
    if (value ~ /(^| )REQUIRED$/) {
        sub(/ ?REQUIRED$/, "", value)
        notes = "required"
    }
    if (match(value, /=[^ =]*$/)) {
        notes = (notes == "" ? "" : notes "; ") "default: " substr(value, RSTART + 1)
        value = substr(value, 1, RSTART - 1)
    }
    if (match(value, /^[A-Z]+:\{[^}]*\}/)) {
        choices = substr(value, index(value, "{") + 1)
        sub(/\}.*$/, "", choices)
        gsub(/,/, "\\fR|\\fI", choices)
        value = "\\fI" choices "\\fR" substr(value, RSTART + RLENGTH)
    } else if (value != "") {
        sub(/^[A-Z]+:/, "", value)
        value = "\\fI" roff(value) "\\fR"
    }
    if (is_positional(help, entry)) {
        flags = "\\fI" flags "\\fR"
        value = ""
        sub(/^required(; )?/, "", notes)
    } else {
        gsub(/-/, "\\-", flags)
        gsub(/,/, "\\fR, \\fB", flags)
        flags = "\\fB" flags "\\fR"
    }
    print ".TP"
    print flags (value == "" ? "" : " " value)
    print roff(text) (notes == "" ? "" : " (" notes ")")
}

function print_entries(help, wanted,    entry) {
    for (entry = 1; entry <= entries[help]; entry++) {
        if (entry_section[help, entry] == wanted) {
            entry_roff(help, entry)
        }
    }
}

function subcommand_names(    entry, names) {
    names = ""
    for (entry = 1; entry <= entries[""]; entry++) {
        if (entry_section["", entry] == "Subcommands") {
            names = names (names == "" ? "" : " ") entry_flags("", entry)
        }
    }
    return names
}

function print_subcommands(    names, count, n, name, entry, seen) {
    count = split(subcommand_names(), names, " ")
    for (n = 1; n <= count; n++) {
        name = names[n]
        print ".SS " name
        print usage_roff(usage[name])
        print ".PP"
        print roff(description[name])
        print_entries(name, "Positionals")
        for (entry = 1; entry <= entries[name]; entry++) {
            section = entry_section[name, entry]
            if (section != "Positionals" && !((name, section) in seen)) {
                seen[name, section] = 1
                print_entries(name, section)
            }
        }
        if (closing[name] != "" && closing[name] != closing[""]) {
            print ".PP"
            print roff(closing[name])
        }
    }
}

# The closing line "Exit status: 0 what, 1 what, 130, 143 or 129 what." as one tagged paragraph
# a status or group of statuses: its parts between commas are a status with what it means, a
# bare status that the next part's joins, or more of what the last one means.
function print_exit_statuses(    text, parts, count, p, items, item, pending, i, status) {
    text = closing[""]
    if (!sub(/^.*Exit status: */, "", text)) {
        return
    }
    sub(/\.$/, "", text)
    count = split(text, parts, ", ")
    item = 0
    pending = ""
    for (p = 1; p <= count; p++) {
        if (parts[p] ~ /^[0-9]+$/) {
            pending = pending parts[p] ", "
        } else if (parts[p] ~ /^[0-9]/ || item == 0) {
            items[++item] = pending parts[p]
            pending = ""
        } else {
            items[item] = items[item] ", " parts[p]
        }
    }
    for (i = 1; i <= item; i++) {
        match(items[i], /^[0-9]+((, | or )[0-9]+)*/)
        status = substr(items[i], 1, RLENGTH)
        print ".TP"
        print ".B \"" status "\""
        print roff(substr(items[i], RLENGTH + 2))
    }
}

function print_manual(    t, line, names, count, n) {
    for (t = 1; t <= template_lines; t++) {
        line = template[t]
        if (line == "@SYNOPSIS@") {
            print usage_roff(usage[""])
            count = split(subcommand_names(), names, " ")
            for (n = 1; n <= count; n++) {
                print ".br"
                print usage_roff(usage[names[n]])
            }
        } else if (line == "@OPTIONS@") {
            print_entries("", "Options")
        } else if (line == "@SUBCOMMANDS@") {
            print_subcommands()
        } else if (line == "@EXIT_STATUS@") {
            print_exit_statuses()
        } else {
            gsub(/@VERSION@/, version, line)
            gsub(/@DATE@/, date, line)
            print line
        }
    }
}

# The completion: the subcommands, each one's options, the values of an option that takes a
# list of them, nothing for a number (INT and the like, or a one-letter name such as W, or K/N),
# file names for any other value and for positionals.
function print_completion(    names, count, n, name, entry, options, value, flags, words, w,
                              choices, numbers, files) {
    print "# Bash completion for mfcc39, made from its --help when it was built: the subcommands, each"
    print "# one's options, the values of an option that takes a list of them, and file names."
    print "_mfcc39() {"
    print "    local current=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD - 1]}"
    print "    if [ \"$previous\" = \"=\" ] && [ \"$COMP_CWORD\" -gt 1 ]; then"
    print "        previous=${COMP_WORDS[COMP_CWORD - 2]}"
    print "    fi"
    print "    local subcommand=\"\" word"
    print "    for word in \"${COMP_WORDS[@]:1:COMP_CWORD - 1}\"; do"
    print "        case $word in"
    print "            " join_names(subcommand_names()) ") subcommand=$word; break ;;"
    print "        esac"
    print "    done"
    print "    local options"
    print "    case $subcommand in"
    count = split(subcommand_names(), names, " ")
    names[0] = ""
    choices = ""
    numbers = ""
    files = ""
    for (n = 0; n <= count; n++) {
        name = names[n]
        options = ""
        for (entry = 1; entry <= entries[name]; entry++) {
            if (entry_section[name, entry] == "Subcommands" || is_positional(name, entry)) {
                continue
            }
            flags = entry_flags(name, entry)
            gsub(/,/, " ", flags)
            options = options (options == "" ? "" : " ") flags
            value = entry_value(name, entry)
            if (value == "") {
                continue
            }
            w = split(flags, words, " ")
            for (; w >= 1; w--) {
                word = "\"" name " " words[w] "\""
                if (match(value, /^[A-Z]+:\{[^}]*\}/)) {
                    list = substr(value, index(value, "{") + 1)
                    sub(/\}.*$/, "", list)
                    gsub(/,/, " ", list)
                    choices = choices "        " word ") COMPREPLY=($(compgen -W \"" list \
                        "\" -- \"$current\")); return ;;\n"
                } else if (value ~ /^(INT|UINT|FLOAT|NUMBER|[A-Z])([=: ]|$)/ ||
                           value ~ /^[A-Z]\/[A-Z]([=: ]|$)/) {
                    numbers = numbers (numbers == "" ? "" : " | ") word
                } else {
                    files = files (files == "" ? "" : " | ") word
                }
            }
        }
        print "        " (name == "" ? "\"\"" : name) ") options=\"" options "\" ;;"
    }
    print "    esac"
    print "    case \"$subcommand $previous\" in"
    printf "%s", choices
    if (numbers != "") {
        print "        " numbers ") COMPREPLY=(); return ;;"
    }
    if (files != "") {
        print "        " files ")"
        print "            compopt -o filenames 2>/dev/null"
        print "            COMPREPLY=($(compgen -f -- \"$current\"))"
        print "            return"
        print "            ;;"
    }
    print "    esac"
    print "    if [[ $current == -* ]]; then"
    print "        COMPREPLY=($(compgen -W \"$options\" -- \"$current\"))"
    print "    elif [ -z \"$subcommand\" ]; then"
    print "        COMPREPLY=($(compgen -W \"" subcommand_names() "\" -- \"$current\"))"
    print "    else"
    print "        compopt -o filenames 2>/dev/null"
    print "        COMPREPLY=($(compgen -f -- \"$current\"))"
    print "    fi"
    print "}"
    print "complete -F _mfcc39 mfcc39"
}

function join_names(names) {
    gsub(/ /, " | ", names)
    return names
}

END {
    if (!("" in usage)) {
        print "from_help.awk: the help has no line 'Usage: ...'" > "/dev/stderr"
        exit 1
    }
    if (mode == "manual") {
        print_manual()
    } else if (mode == "completion") {
        print_completion()
    } else {
        print subcommand_names()
    }
}
