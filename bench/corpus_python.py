"""The Python loop that mfcc39_corpus is measured against: torchaudio.load, transforms.MFCC and
ComputeDeltas (twice: deltas and accelerations) per file, on one thread, features kept in
memory. Prints files and audio seconds per second, and the processor time the loop took.

    corpus_python.py FOLDER
"""
import glob
import sys
import time

import torch
import torchaudio

RATE = 16000


def main():
    torch.set_num_threads(1)
    files = sorted(glob.glob(f"{sys.argv[1]}/*.wav"))
    # The module's own analysis settings where the transforms have them.
    mfcc = torchaudio.transforms.MFCC(
        sample_rate=RATE,
        n_mfcc=13,
        melkwargs={"n_fft": 512, "win_length": 320, "hop_length": 160, "n_mels": 26},
    )
    deltas = torchaudio.transforms.ComputeDeltas(win_length=5)
    for file in files[:10]:  # warm-up
        deltas(mfcc(torchaudio.load(file)[0]))
    audio = 0.0
    started = time.perf_counter()
    processor = time.process_time()
    for file in files:
        wave, rate = torchaudio.load(file)
        cepstra = mfcc(wave)
        delta = deltas(cepstra)
        torch.cat([cepstra, delta, deltas(delta)], dim=1)
        audio += wave.shape[1] / rate
    wall = time.perf_counter() - started
    processor = time.process_time() - processor
    print(f"python loop: {len(files)} files, {audio:.0f} s of audio in {wall:.2f} s: "
          f"{len(files) / wall:.1f} files/s, {audio / wall:.0f} audio s/s; processor {processor:.2f} s")


if __name__ == "__main__":
    main()
