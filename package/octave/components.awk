# The list of components (cmake/components.txt) as the Octave package's Makefile and
# scripts/package.sh read it: what component `name` is made of, with everything it builds on.
#
#   awk -v name=NAME -v want=sources|folders|libraries -f components.awk components.txt
#
# sources: its C++ sources, a folder's as the pattern folder/*.cpp for the shell or make to
# expand; folders: the folders whose headers they include; libraries: the pkg-config names of the
# libraries of other projects, in the order of the list. Words on one line, each once.
!/^#/ && NF > 0 {
    order[++lines] = $1
    made[$1] = $0
}
END {
    if (!(name in made)) {
        print "components.awk: the list names no component '" name "'" > "/dev/stderr"
        exit 1
    }
    closure[name] = 1
    pending[1] = name
    for (next_one = 1; next_one in pending; next_one++) {
        count = split(made[pending[next_one]], words, /[ \t]+/)
        for (w = 2; w <= count; w++) {
            dependency = substr(words[w], 2)
            if (words[w] ~ /^\+/ && !(dependency in closure)) {
                closure[dependency] = 1
                pending[++queued + 1] = dependency
            }
        }
    }
    for (line = 1; line <= lines; line++) {
        if (!(order[line] in closure)) {
            continue
        }
        count = split(made[order[line]], words, /[ \t]+/)
        for (w = 2; w <= count; w++) {
            word = words[w]
            if (word ~ /^=/) {
                said = want == "libraries" ? substr(word, 2) : ""
            } else if (word ~ /^\+/) {
                said = ""
            } else if (want == "sources") {
                said = word ~ /\.h$/ ? "" : word ~ /\/$/ ? word "*.cpp" : word
            } else if (want == "folders") {
                said = word
                sub(/\/[^\/]*$/, "", said)
            } else {
                said = ""
            }
            if (said != "" && !(said in printed)) {
                printed[said] = 1
                printf "%s%s", (shown++ ? " " : ""), said
            }
        }
    }
    print ""
}
