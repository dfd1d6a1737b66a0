# Sourced by the scripts that paste paths and other text into Octave code.
# octave_string TEXT: TEXT as a single-quoted Octave string. Octave reads such a string
# literally, except that a quote is written twice.
octave_string() { printf "'%s'" "${1//\'/\'\'}"; }
