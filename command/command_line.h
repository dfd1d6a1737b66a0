// What the command's parser says, as users expect it beyond what CLI11 gives: help that fits a
// line of kHelpColumns, values that say what they take, and a misspelt option named with the one
// meant.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>
#include <vector>

// The width of the help's lines, a terminal's customary 80 columns.
constexpr std::size_t kHelpColumns = 80;

// CLI11's help with every description, the subcommands' too, wrapped at kHelpColumns: an
// option's continues on lines indented to its column. Sections are one blank line apart, also
// where a hidden option would leave a second.
class HelpFormatter : public CLI::Formatter {
  public:
    std::string make_help(const CLI::App* app, std::string name,
                          CLI::AppFormatMode mode) const override;
    std::string make_option_desc(const CLI::Option* option) const override;
    std::string make_subcommand(const CLI::App* subcommand) const override;
    std::string make_description(const CLI::App* app) const override;
    std::string make_footer(const CLI::App* app) const override;
};

// `text` wrapped at spaces into lines of at most `width` characters (a longer word stays whole);
// its own line breaks are kept.
std::string wrapText(const std::string& text, std::size_t width);

// A value that must be a whole number from `least` to 2^31 - 1: "must be a whole number >= 1,
// not 'x'".
CLI::Validator wholeNumberFrom(int32_t least);

// A value that must be one of `names`; the help shows {a,b,c}.
CLI::Validator oneOf(const std::vector<std::string>& names);
// A channel: a whole number from 1, or "mean" (channelNamed).
CLI::Validator channelChoice();

// A one-file output's name: it must end in .npy or .mat, in any letter case.
CLI::Validator oneFileOutputName();

// The name among `names` that `word` most likely misspells (one or two letters off, or the start
// of it); empty when none is close.
std::string closestName(const std::string& word, const std::vector<std::string>& names);

// What the words of a call of the subcommand `command` of `app` (argv[first] on) hold that names
// no option of it: "unknown option '--overwite': did you mean '--overwrite'?", or "'--format' is
// an option of corpus, not of features"; empty when every option word names one of its options.
// The options it suggests are those its help shows. A word spelled as no option is ("-data",
// "-in/a.wav") is likely a path: the text then says that paths go after '--'.
std::string unknownOptionText(const CLI::App& app, const CLI::App& command, int first, int argc,
                              const char* const* argv);
