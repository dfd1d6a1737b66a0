#!/usr/bin/env bash
# Remakes examples/speech16k.wav, the speech sample the example runs on: a few seconds of
# synthetic speech, mono, 16 kHz, 16-bit. The synthesiser speaks at 22 050 Hz; sox resamples.
# Needs espeak-ng and sox (scripts/install-deps.sh --sample installs them).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out="$here/speech16k.wav"
for tool in espeak-ng sox; do
    if ! command -v "$tool" >/dev/null; then
        echo "make_sample.sh needs $tool; as root, run: $here/../scripts/install-deps.sh --sample" >&2
        exit 1
    fi
done
text="Seven quick brown foxes jumped over the lazy dog."
raw=$(mktemp --suffix=.wav)
trap 'rm -f "$raw"' EXIT
espeak-ng -v en-us -s 150 -a 120 -w "$raw" "$text"
# Without dither, so the file is remade byte for byte; a quarter second of silence at each end
# gives the energy floor something to show.
sox -D "$raw" -r 16000 -b 16 -c 1 -e signed-integer "$out" rate -h pad 0.25 0.25
echo "wrote $out ($(soxi -D "$out") s)"
