"""How far a quiet recording's features stray from the same speech at full scale, by its peak: the
measurement behind the quiet-audio threshold (kQuietPeakDb, samples/unit_samples.h).

    PYTHONPATH=build/release/python python3 bench/quiet_audio.py SCRATCH

Speaks four sentences in six voices with espeak-ng, resampled by sox to 16 kHz as
examples/make_sample.sh makes the bundled sample, and scales each utterance so that its peak lies
at each level, in floating point, before the 8-bit rule. For each level, it prints the median and
quartiles over every frame of |c - c_full| / |c_full|, c the vector of c1 ... c12 and c_full the
same frame's at full scale (frames of digital silence, whose cepstra are 0, left out). Nothing
here is timed: the figures are the same on every machine.
"""

import itertools
import os
import subprocess
import sys
import warnings

import numpy
import scipy.io.wavfile

import mfcc39

RATE = 16000
SENTENCES = ["Seven quick brown foxes jumped over the lazy dog.",
             "The weather today is cold and rainy in the north.",
             "Please call Stella and ask her to bring these things with her from the store.",
             "A large number of speech recordings were collected last year."]
VOICES = ["en-us", "en", "en-scotland", "de", "fr", "es"]
LEVELS_DB = [-3, -6, -12, -18, -20, -24, -27, -30, -33, -36, -40, -48]
CEPSTRA = slice(0, 12)


def utterances(scratch):
    """Each sentence in each voice, in -1 ... 1 at a peak of full scale."""
    waves = []
    for i, (text, voice) in enumerate(itertools.product(SENTENCES, VOICES)):
        raw, out = os.path.join(scratch, f"raw{i}.wav"), os.path.join(scratch, f"u{i}.wav")
        subprocess.run(["espeak-ng", "-v", voice, "-s", "150", "-w", raw, text], check=True)
        subprocess.run(["sox", "-D", raw, "-r", str(RATE), "-b", "16", "-c", "1", "-e",
                        "signed-integer", out, "rate", "-h", "pad", "0.25", "0.25"], check=True)
        _, values = scipy.io.wavfile.read(out)
        x = values.astype(numpy.float64)
        waves.append(x / numpy.max(numpy.abs(x)) * (32767 / 32768))
    return waves


def top_bits(x):
    """The 8-bit rule for floating-point audio: min(max(floor(x * 128), -128), 127)."""
    return numpy.clip(numpy.floor(x * 128), -128, 127)


def cepstra(x):
    return mfcc39.features(top_bits(x), RATE)[:, CEPSTRA].astype(numpy.float64)


def main(scratch):
    warnings.simplefilter("ignore", mfcc39.QuietAudioWarning)  # the very thing measured
    waves = utterances(scratch)
    full = [cepstra(x) for x in waves]
    print(f"{len(waves)} utterances, {sum(len(c) for c in full)} frames")
    print("peak dBFS  largest 8-bit value  median change of c1 ... c12  (quartiles)")
    for level in LEVELS_DB:
        changes = []
        for x, reference in zip(waves, full):
            scaled = cepstra(x * 10 ** (level / 20))
            size = numpy.linalg.norm(reference, axis=1)
            spoken = size > 0  # frames of digital silence have no cepstra to compare
            changes.append(numpy.linalg.norm(scaled - reference, axis=1)[spoken] / size[spoken])
        change = numpy.concatenate(changes)
        largest = int(numpy.max(numpy.abs(top_bits(waves[0] * 10 ** (level / 20)))))
        low, median, high = numpy.percentile(change, [25, 50, 75])
        print(f"{level:9d}  {largest:19d}  {median:28.2f}  ({low:.2f} ... {high:.2f})")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: python3 bench/quiet_audio.py SCRATCH")
    main(sys.argv[1])
