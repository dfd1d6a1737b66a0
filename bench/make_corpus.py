"""Cuts the benchmarks' speech-like audio (raw signed 8-bit, from mfcc39_write_audio) into a
corpus of 16-bit WAV files of 2 to 10 s, the same on every run: file i lasts 2 + 8 * frac(i * phi)
seconds, and each sample's low byte is a fixed pseudo-random dither below the 8-bit value.

    make_corpus.py RAW RATE FILES FOLDER
"""
import sys
import wave

import numpy

GOLDEN = (5**0.5 - 1) / 2  # spreads the durations evenly over 2 ... 10 s
SHORTEST_SECONDS = 2
SPAN_SECONDS = 8


def main():
    raw, rate, files, folder = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    audio = numpy.fromfile(raw, dtype=numpy.int8).astype(numpy.int32)
    dither = numpy.random.default_rng(39).integers(0, 256, size=audio.size, dtype=numpy.int32)
    samples = (audio * 256 + dither).astype("<i2")
    start = 0
    for i in range(files):
        seconds = SHORTEST_SECONDS + SPAN_SECONDS * ((i * GOLDEN) % 1)
        count = int(seconds * rate)
        if start + count > samples.size:
            start = 0
        with wave.open(f"{folder}/speaker{i % 20:02d}_utt{i:05d}.wav", "wb") as out:
            out.setnchannels(1)
            out.setsampwidth(2)
            out.setframerate(rate)
            out.writeframes(samples[start : start + count].tobytes())
        start += count


if __name__ == "__main__":
    main()
