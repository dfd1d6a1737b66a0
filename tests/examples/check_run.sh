#!/usr/bin/env bash
# Runs the main job end to end on the bundled sample, as a user would, and checks what it
# reports and draws against the WAV file itself: T from the sample count read out of the file's
# header, the duration, every summary row, and a PNG of a sensible size.
#
#   check_run.sh TOP OUTPUT_DIR
set -euo pipefail
top=$1
out=$2
wav=$top/examples/speech16k.wav
png=$out/speech16k.png
log=$out/run.log
mkdir -p "$out"
rm -f "$png"

fail() {
    echo "check_run: $*" >&2
    exit 1
}

# Little-endian unsigned integer of $2 bytes at offset $1 of file $3.
le() { od -A n -t u"$2" -j "$1" -N "$2" --endian=little "$3" | tr -d ' '; }
# Big-endian 32-bit unsigned integer at offset $1 of file $2.
be32() { od -A n -t u4 -j "$1" -N 4 --endian=big "$2" | tr -d ' '; }

# Walk the RIFF chunks for the format and the size of the data.
[ "$(head -c 4 "$wav")" = RIFF ] || fail "$wav is not a RIFF file"
offset=12
size=$(stat -c %s "$wav")
channels='' bits='' rate='' bytes=''
while [ $((offset + 8)) -le "$size" ]; do
    id=$(dd if="$wav" bs=1 skip="$offset" count=4 status=none)
    length=$(le $((offset + 4)) 4 "$wav")
    case $id in
        "fmt ")
            channels=$(le $((offset + 10)) 2 "$wav")
            rate=$(le $((offset + 12)) 4 "$wav")
            bits=$(le $((offset + 22)) 2 "$wav")
            ;;
        data) bytes=$length ;;
    esac
    offset=$((offset + 8 + length + length % 2))
done
[ -n "$bytes" ] && [ -n "$rate" ] || fail "no format or data chunk in $wav"
count=$((bytes / (channels * bits / 8)))
# 20 ms frames every 10 ms, in whole samples of the truncated 100 ns sample period.
period=$((10000000 / rate))
window=$((200000 / period))
shift=$((100000 / period))
expected=$(((count - window) / shift + 1))

"$top/scripts/run.sh" "$wav" "$png" | tee "$log"

reported=$(awk '$1 == "T" { print $2 }' "$log")
[ "$reported" = "$expected" ] ||
    fail "printed T is '$reported', but $count samples at $rate Hz make $expected frames"
duration=$(awk -v c="$count" -v r="$rate" 'BEGIN { printf "%.3f", c / r }')
grep -q "^duration  $duration s$" "$log" || fail "the duration $duration s is not printed"
grep -Eq '^speed +[0-9]+ x real time$' "$log" || fail "no speed as a multiple of real time"
for row in 'c1 \.\.\. c12 +1-12' 'normalised log energy +13' 'deltas of c1 \.\.\. c12 +14-25' \
    'delta of the energy +26' 'accelerations of c1 \.\.\. c12 +27-38' \
    'acceleration of the energy +39'; do
    grep -Eq "^$row( +-?[0-9]+\.[0-9]+){4}$" "$log" || fail "no summary row matching '$row'"
done

[ -f "$png" ] || fail "no picture at $png"
[ "$(od -A n -t x1 -N 8 "$png" | tr -d ' ')" = 89504e470d0a1a0a ] || fail "$png is not a PNG"
width=$(be32 16 "$png")
height=$(be32 20 "$png")
[ "$width" -ge 640 ] && [ "$height" -ge 480 ] || fail "the picture is only $width x $height"
bytes=$(stat -c %s "$png")
# A figure with empty axes compresses to a few kilobytes; drawn data takes far more.
[ "$bytes" -ge 30000 ] && [ "$bytes" -le 10000000 ] || fail "the picture has $bytes bytes"
echo "check_run: T = $reported, picture $width x $height, $bytes bytes"
