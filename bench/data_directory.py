"""The data-directory benchmark: the same recordings run by `mfcc39 corpus` as a data directory
three ways, whole files, each cut by segments into utterances, and each read through a `cat … |`
command, in interleaved rounds; the median wall time of each, recordings per second, utterances
per second and the cost of segments and of pipes against whole files.

    data_directory.py COMMAND FOLDER [RECORDINGS] [SECONDS] [SEGMENTS] [ROUNDS] [WORKERS]

FOLDER receives the recordings (16-bit WAV at 16 kHz, a deterministic speech-like mix of tones
and noise) and the three data directories. Defaults: 200 recordings of 30 s, 10 segments each,
5 rounds, the command's default workers.
"""
import os
import statistics
import subprocess
import sys
import time
import wave

import numpy

RATE = 16000


def make_recordings(folder, count, seconds):
    rng = numpy.random.default_rng(39)
    times = numpy.arange(int(seconds * RATE)) / RATE
    paths = []
    for i in range(count):
        path = os.path.join(folder, "audio", f"rec{i:04d}.wav")
        paths.append(path)
        if os.path.exists(path):
            continue
        tone = numpy.sin(2 * numpy.pi * (150 + 5 * i) * times * (1 + 0.1 * numpy.sin(times)))
        noise = rng.standard_normal(times.size) * 0.1
        samples = (numpy.clip(0.5 * tone + noise, -1, 1) * 20000).astype("<i2")
        with wave.open(path, "wb") as out:
            out.setnchannels(1)
            out.setsampwidth(2)
            out.setframerate(RATE)
            out.writeframes(samples.tobytes())
    return paths


def write_data(folder, name, paths, seconds, segments, piped):
    data = os.path.join(folder, name)
    os.makedirs(data, exist_ok=True)
    with open(os.path.join(data, "wav.scp"), "w") as scp:
        for i, path in enumerate(paths):
            scp.write(f"rec{i:04d} cat {path} |\n" if piped else f"rec{i:04d} {path}\n")
    if segments > 1:
        length = seconds / segments
        with open(os.path.join(data, "segments"), "w") as cuts:
            for i in range(len(paths)):
                for k in range(segments):
                    end = "-1" if k == segments - 1 else f"{(k + 1) * length:.3f}"
                    cuts.write(f"rec{i:04d}-{k:02d} rec{i:04d} {k * length:.3f} {end}\n")
    return data


def main():
    command, folder = sys.argv[1], sys.argv[2]
    given = sys.argv[3:7]
    count, seconds, segments, rounds = (int(a) for a in given + ["200", "30", "10", "5"][len(given):])
    workers = sys.argv[7:8]
    os.makedirs(os.path.join(folder, "audio"), exist_ok=True)
    paths = make_recordings(folder, count, seconds)
    runs = {"whole": write_data(folder, "whole", paths, seconds, 1, False),
            "segments": write_data(folder, "segments", paths, seconds, segments, False),
            "pipes": write_data(folder, "pipes", paths, seconds, 1, True)}
    times = {name: [] for name in runs}
    for _ in range(rounds):
        for name, data in runs.items():
            out = os.path.join(folder, f"out_{name}")
            arguments = [command, "corpus", data, out, "--overwrite", "--quiet"]
            if workers:
                arguments += ["--workers", workers[0]]
            start = time.perf_counter()
            subprocess.run(arguments, check=True, stderr=subprocess.DEVNULL)
            times[name].append(time.perf_counter() - start)
    whole = statistics.median(times["whole"])
    audio_hours = count * seconds / 3600
    print(f"{count} recordings of {seconds} s ({audio_hours:.2f} h), {segments} segments each, "
          f"median of {rounds} interleaved rounds")
    for name in runs:
        median = statistics.median(times[name])
        utterances = count * (segments if name == "segments" else 1)
        print(f"{name:9s} {median:7.3f} s  {count / median:8.1f} recordings/s  "
              f"{utterances / median:8.1f} utterances/s  {median / whole:5.2f} x whole")


if __name__ == "__main__":
    main()
