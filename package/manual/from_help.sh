#!/bin/sh
# Makes the manual page or the bash completion of the command mfcc39 from its own --help and that
# of each subcommand it lists (from_help.awk says how), when the command is built.
#
#   from_help.sh COMMAND manual OUTPUT TEMPLATE VERSION DATE
#   from_help.sh COMMAND completion OUTPUT
set -eu
command=$1 mode=$2 output=$3
here=$(dirname "$0")
help=$output.help
{
    echo "@@ help"
    "$command" --help
} >"$help"
for subcommand in $(awk -v mode=subcommands -f "$here/from_help.awk" "$help"); do
    {
        echo "@@ help $subcommand"
        "$command" "$subcommand" --help
    } >>"$help"
done
if [ "$mode" = manual ]; then
    awk -v mode=manual -v version="$5" -v date="$6" -f "$here/from_help.awk" "$4" "$help" \
        >"$output.part"
else
    awk -v mode=completion -f "$here/from_help.awk" "$help" >"$output.part"
fi
rm "$help"
mv "$output.part" "$output"
