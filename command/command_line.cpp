/*
 * Shapes what a CLI11 command line tells its user: help wrapped to a set width, checks of option
 * values, and messages for mistyped options. HelpFormatter rewraps the descriptions and footers
 * that CLI11 supplies. Each validator returns an empty string for a good value and the error text
 * otherwise. For an unknown option, unknownOptionText scans the raw arguments, looks among the
 * other subcommands, then asks closestName for a suggestion.
 */
#include "command_line.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <sstream>
#include <utility>

#include "mfcc39_corpus.h"

namespace {
// How far a misspelling may be from the name meant: edits (a letter added, dropped, changed, or
// two swapped) per name, at most.
constexpr std::size_t kMostEdits = 2;
// The fewest letters of a name's start (past its dashes) taken as a shortening of it.
constexpr std::size_t kLeastStart = 3;

// The edits that turn `a` into `b`, two neighbours swapped counting as one.
std::size_t editDistance(const std::string& a, const std::string& b) {
    // d[i][j] is the distance between the first i letters of `a` and the first j of `b`; row and
    // column 0 stand for an empty start, where every letter is added or dropped.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) {
        d[i][0] = i;
    }
    for (std::size_t j = 0; j <= b.size(); ++j) {
        d[0][j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            // The last two letters are swapped: "rtae" against "rate" costs 1 through this step,
            // where changing both letters would cost 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

std::string withoutDashes(const std::string& name) {
    // For an empty name or one of dashes alone the search gives npos, on which substr would throw;
    // capped at the size, it gives an empty string.
    return name.substr(std::min(name.find_first_not_of('-'), name.size()));
}

// The long names (--name) of the options that a subcommand's help shows.
std::vector<std::string> shownOptionNames(const CLI::App& command) {
    std::vector<std::string> names;
    for (const CLI::Option* option : command.get_options()) {
        // CLI11 leaves options with an empty group out of its help, so they are not suggested
        // either.
        if (!option->get_group().empty()) {
            for (const std::string& name : option->get_lnames()) {
                names.push_back("--" + name);
            }
        }
    }
    return names;
}

bool namesOption(const CLI::App& command, const std::string& word) {
    return command.get_option_no_throw(word) != nullptr;
}

// "--name" or "-n": what an option is spelled as; anything else that begins with '-' ("-data",
// "-in/a.wav", "--x.wav") is more likely a path.
bool looksLikeOption(const std::string& word) {
    const auto letter = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    // The caller has already checked the leading '-', so only the second character is tested.
    if (word.size() == 2) {
        return letter(word[1]);
    }
    return word.size() > 2 && word.compare(0, 2, "--") == 0 &&
           std::all_of(word.begin() + 2, word.end(), [&](char c) { return letter(c) || c == '-'; });
}

// "mfcc39 corpus [OPTIONS] -- INPUT OUTDIR": a subcommand's operands after '--'.
std::string usageWithOperands(const CLI::App& command) {
    std::string text = "mfcc39 " + command.get_name() + " [OPTIONS] --";
    for (const CLI::Option* option :
         command.get_options([](const CLI::Option* option) { return option->get_positional(); })) {
        text += " " + option->get_name();
    }
    return text;
}
}  // namespace

// Wraps each line of `text` on its own: line breaks and blank lines stay, but indentation goes and
// runs of spaces shrink to one. A word longer than `width` is not split and gets a line to itself.
// A final line break is lost.
std::string wrapText(const std::string& text, std::size_t width) {
    std::string wrapped;
    std::istringstream lines(text);
    std::string line;
    bool firstLine = true;
    while (std::getline(lines, line)) {
        if (!firstLine) {
            wrapped += '\n';
        }
        firstLine = false;
        std::istringstream words(line);
        std::string word;
        std::size_t used = 0;
        while (words >> word) {
            // The 1 is the space before the word: at width 10, "aaaa bbbbb" fills the line exactly
            // (4 + 1 + 5) and stays whole.
            if (used > 0 && used + 1 + word.size() > width) {
                wrapped += '\n';
                used = 0;
            } else if (used > 0) {
                wrapped += ' ';
                ++used;
            }
            wrapped += word;
            used += word.size();
        }
    }
    return wrapped;
}

std::string HelpFormatter::make_help(const CLI::App* app, std::string name,
                                     CLI::AppFormatMode mode) const {
    std::string help = CLI::Formatter::make_help(app, std::move(name), mode);
    // The search resumes at the same place after dropping one newline, so a longer run shrinks
    // until two are left, which is one blank line.
    for (std::size_t at = help.find("\n\n\n"); at != std::string::npos;
         at = help.find("\n\n\n", at)) {
        help.erase(at, 1);
    }
    return help;
}

std::string HelpFormatter::make_option_desc(const CLI::Option* option) const {
    return wrapText(CLI::Formatter::make_option_desc(option), kHelpColumns - get_column_width());
}

std::string HelpFormatter::make_subcommand(const CLI::App* subcommand) const {
    std::stringstream out;
    // format_help indents after each line break in the description, so the wrapped lines stay in
    // their column.
    CLI::detail::format_help(
        out, subcommand->get_display_name(),
        wrapText(subcommand->get_description(), kHelpColumns - get_column_width()),
        get_column_width());
    return out.str();
}

std::string HelpFormatter::make_description(const CLI::App* app) const {
    const std::string description = CLI::Formatter::make_description(app);
    // wrapText drops a final newline, so one is added here; an empty description stays empty and
    // brings no blank line.
    return description.empty() ? description : wrapText(description, kHelpColumns) + "\n";
}

std::string HelpFormatter::make_footer(const CLI::App* app) const {
    const std::string footer = CLI::Formatter::make_footer(app);
    return footer.empty() ? footer : wrapText(footer, kHelpColumns) + "\n";
}

CLI::Validator wholeNumberFrom(int32_t least) {
    const std::string wanted = "a whole number >= " + std::to_string(least);
    return CLI::Validator(
        [least, wanted](std::string& value) {
            const std::size_t digits = value.find_first_not_of("0123456789");
            if (value.empty() || digits != std::string::npos) {
                return "must be " + wanted + ", not '" + value + "'";
            }
            // Leading zeros do not count towards the length, but a value of zeros alone keeps its
            // last one: "007" and "000" both start at 2.
            const std::size_t first = std::min(value.find_first_not_of('0'), value.size() - 1);
            constexpr int32_t kMost = std::numeric_limits<int32_t>::max();
            // The length is tested first, so stoll gets at most 10 digits and cannot overflow:
            // 2147483648 passes the length test and fails the comparison.
            if (value.size() - first > std::to_string(kMost).size() ||
                std::stoll(value.substr(first)) > kMost) {
                return "must be a whole number from " + std::to_string(least) + " to " +
                       std::to_string(kMost) + ", not " + value;
            }
            if (std::stoll(value) < least) {
                return "must be " + wanted + ", not '" + value + "'";
            }
            return std::string();
        },
        "");
}

CLI::Validator oneOf(const std::vector<std::string>& names) {
    std::string shown;
    for (const std::string& name : names) {
        shown += (shown.empty() ? "{" : ",") + name;
    }
    // The lambda keeps its own copy of `names`, so the validator may outlive the caller's list.
    return CLI::Validator(
        [names](std::string& value) {
            if (std::find(names.begin(), names.end(), value) != names.end()) {
                return std::string();
            }
            return "must be " + namesText(names, "or") + ", not '" + value + "'";
        },
        shown + "}");
}

CLI::Validator channelChoice() {
    return CLI::Validator(
        [](std::string& value) {
            // Only whether the text names a channel matters here; the number found is dropped.
            int32_t channel = 0;
            return channelNamed(value, channel)
                       ? std::string()
                       : "must be a whole number from 1 to " +
                             std::to_string(std::numeric_limits<int32_t>::max()) + " or " +
                             meanChannelName() + ", not '" + value + "'";
        },
        "");
}

CLI::Validator oneFileOutputName() {
    return CLI::Validator(
        [](std::string& value) {
            OutputFormat format = OutputFormat::kNpy;
            return oneFileOutputFormat(value, format)
                       ? std::string()
                       : "must end in .npy or .mat (in any letter case), not '" + value + "'";
        },
        "");
}

// Returns the nearest of `names` with its dashes, or an empty string when none is near enough. A
// shortening counts as 0 edits, so it beats a misspelling; on a tie the earlier name stays.
std::string closestName(const std::string& word, const std::vector<std::string>& names) {
    const std::string given = withoutDashes(word);
    std::string best;
    std::size_t bestEdits = kMostEdits + 1;
    for (const std::string& name : names) {
        const std::string bare = withoutDashes(name);
        const std::size_t edits = editDistance(given, bare);
        const bool start = given.size() >= kLeastStart && bare.compare(0, given.size(), given) == 0;
        // A short word is one edit from many names: it must keep most of its letters.
        const bool close = edits <= kMostEdits && edits * 2 < bare.size();
        // One edit is close enough for names of 3 letters or more (2 < 3), two edits for 5 or more
        // (4 < 5).
        if ((start || close) && (start ? 0 : edits) < bestEdits) {
            best = name;
            bestEdits = start ? 0 : edits;
        }
    }
    return best;
}

// Returns the message for the first unknown option from argv[first] on, or an empty string when
// there is none before '--'.
std::string unknownOptionText(const CLI::App& app, const CLI::App& command, int first, int argc,
                              const char* const* argv) {
    for (int i = first; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--") {
            break;  // operands only from here on
        }
        if (word.size() < 2 || word[0] != '-') {
            continue;
        }
        // "--rate=8000" is looked up as "--rate".
        const std::string name = word.substr(0, word.find('='));
        if (namesOption(command, name)) {
            continue;
        }
        // The empty filter makes CLI11 return every subcommand, not just the parsed ones. An exact
        // name elsewhere is reported before any guess at a misspelling.
        for (const CLI::App* other : app.get_subcommands({})) {
            if (other != &command && namesOption(*other, name)) {
                return "'" + name + "' is an option of " + other->get_name() + ", not of " +
                       command.get_name();
            }
        }
        const std::string meant = closestName(name, shownOptionNames(command));
        const std::string text =
            "unknown option '" + name + "'" +
            (meant.empty() ? std::string() : ": did you mean '" + meant + "'?");
        // "--rtae" gets the plain message, while "-in/a.wav" also gets the advice to put paths
        // after '--'.
        return looksLikeOption(name) ? text
                                     : text + " (a path that begins with '-' goes after '--': " +
                                           usageWithOperands(command) + ")";
    }
    return "";
}
