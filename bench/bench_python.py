"""mfcc39.features from Python against two one-thread peers, and on 1, 2, 4 and 8 threads.

    bench_python.py AUDIO SCRATCH

AUDIO holds ten minutes of the benchmarks' speech-like audio at 16 kHz as raw signed 8-bit samples
(bench/write_audio.cpp); SCRATCH is a folder for the list of files. Peers, on the same audio, each
on one thread: torchaudio's transforms.MFCC with two ComputeDeltas, and a numpy/scipy chain of the
same analysis (framing, pre-emphasis, Hamming window, FFT, 26 mel channels on magnitudes, log, DCT,
lifter, log energy, deltas and accelerations). They are timed in turn, ROUNDS rounds in this one
run; the medians count. Then read + features on a list of files, on 1, 2, 4 and 8 threads.
"""

import os

# One thread for every peer's libraries, set before they load.
for variable in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ[variable] = "1"

import concurrent.futures  # noqa: E402
import statistics  # noqa: E402
import sys  # noqa: E402
import time  # noqa: E402
import wave as wavefile  # noqa: E402

import numpy  # noqa: E402
import scipy.fft  # noqa: E402

import mfcc39  # noqa: E402

RATE = 16000
ROUNDS = 7
REPEATS = 3
WINDOW, SHIFT, FFT_SIZE, CHANNELS, CEPSTRA, LIFTER = 320, 160, 512, 26, 12, 22
FILE_COUNT = 96
THREADS = (1, 2, 4, 8)


def median_seconds(function):
    times = []
    for _ in range(REPEATS):
        start = time.perf_counter()
        function()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def mel_matrix():
    """Triangular channels evenly spaced on the mel scale from 0 Hz to half the rate."""
    mel = 1127.0 * numpy.log1p(numpy.arange(FFT_SIZE // 2 + 1) * RATE / FFT_SIZE / 700.0)
    top = 1127.0 * numpy.log1p(RATE / 2 / 700.0)
    centres = numpy.linspace(0.0, top, CHANNELS + 2)
    rising = (mel[None, :] - centres[:-2, None]) / (centres[1:-1, None] - centres[:-2, None])
    falling = (centres[2:, None] - mel[None, :]) / (centres[2:, None] - centres[1:-1, None])
    return numpy.maximum(0.0, numpy.minimum(rising, falling)).astype(numpy.float32)


def deltas(values):
    padded = numpy.pad(values, ((2, 2), (0, 0)), mode="edge")
    return (padded[3:-1] - padded[1:-3] + 2 * (padded[4:] - padded[:-4])) / 10.0


def numpy_chain(samples, filters, lifter, window):
    frames = numpy.lib.stride_tricks.sliding_window_view(samples, WINDOW)[::SHIFT]
    energy = numpy.log(numpy.maximum(numpy.einsum("ij,ij->i", frames, frames), 1e-10))
    emphasised = numpy.empty_like(frames)
    emphasised[:, 1:] = frames[:, 1:] - 0.975 * frames[:, :-1]
    emphasised[:, 0] = frames[:, 0] * (1 - 0.975)
    spectrum = numpy.abs(numpy.fft.rfft(emphasised * window, FFT_SIZE))
    logged = numpy.log(numpy.maximum(spectrum.astype(numpy.float32) @ filters.T, 1.0))
    cepstra = scipy.fft.dct(logged, type=2, norm="ortho", axis=1)[:, 1:CEPSTRA + 1] * lifter
    static = numpy.hstack([cepstra, energy[:, None]]).astype(numpy.float32)
    first = deltas(static)
    return numpy.hstack([static, first, deltas(first)])


def peers(samples8):
    """The chains to time, by name, each a function of no arguments."""
    samples = samples8.astype(numpy.float32) * 256.0
    filters = mel_matrix()
    lifter = 1.0 + LIFTER / 2.0 * numpy.sin(numpy.pi * numpy.arange(1, CEPSTRA + 1) / LIFTER)
    window = numpy.hamming(WINDOW).astype(numpy.float32)
    chains = {
        "mfcc39.features": lambda: mfcc39.features(samples8, RATE),
        "numpy/scipy chain": lambda: numpy_chain(samples, filters, lifter, window),
    }
    try:
        import torch
        import torchaudio
    except ImportError as error:
        print(f"torchaudio not measured: {error}")
        return chains
    torch.set_num_threads(1)
    mfcc = torchaudio.transforms.MFCC(
        sample_rate=RATE, n_mfcc=CEPSTRA + 1,
        melkwargs={"n_fft": FFT_SIZE, "win_length": WINDOW, "hop_length": SHIFT,
                   "n_mels": CHANNELS, "center": False, "power": 1.0})
    compute_deltas = torchaudio.transforms.ComputeDeltas()
    audio = torch.from_numpy(samples / 32768.0)

    def torchaudio_chain():
        with torch.no_grad():
            static = mfcc(audio)
            first = compute_deltas(static)
            return torch.cat([static, first, compute_deltas(first)])

    chains["torchaudio MFCC + ComputeDeltas"] = torchaudio_chain
    return chains


def time_in_rounds(chains):
    """Each chain once per round, in turn, so that the machine's drift falls on all alike: the
    median time of each, and the median over the rounds of each one's time over mfcc39's."""
    times = {name: [] for name in chains}
    for _ in range(ROUNDS):
        for name, chain in chains.items():
            start = time.perf_counter()
            chain()
            times[name].append(time.perf_counter() - start)
    ours = times["mfcc39.features"]
    return {name: (statistics.median(values),
                   statistics.median(value / own for value, own in zip(values, ours)))
            for name, values in times.items()}


def write_files(samples8, folder):
    """FILE_COUNT 16-bit WAV files of 4 ... 12 s cut from the audio, and their total seconds."""
    os.makedirs(folder, exist_ok=True)
    paths, start, seconds = [], 0, 0.0
    rng = numpy.random.default_rng(39)
    for index in range(FILE_COUNT):
        length = int(rng.uniform(4, 12) * RATE)
        if start + length > len(samples8):
            start = 0
        piece = samples8[start:start + length].astype("<i2") * 256
        start += length
        path = os.path.join(folder, f"file{index:03d}.wav")
        with wavefile.open(path, "wb") as file:
            file.setnchannels(1)
            file.setsampwidth(2)
            file.setframerate(RATE)
            file.writeframes(piece.tobytes())
        paths.append(path)
        seconds += length / RATE
    return paths, seconds


def one_file(path):
    wave, fs = mfcc39.read(path)
    return len(mfcc39.features(wave, fs))


def main():
    audio_file, scratch = sys.argv[1], sys.argv[2]
    samples8 = numpy.fromfile(audio_file, dtype=numpy.int8)
    minutes = len(samples8) / RATE / 60
    print(f"{minutes:.1f} minutes at {RATE} Hz, one thread, {ROUNDS} rounds in this run")
    results = time_in_rounds(peers(samples8))
    for name, (seconds, ratio) in results.items():
        print(f"  {name:34s} {seconds * 1000:9.1f} ms  {len(samples8) / RATE / seconds:9.0f}x real "
              f"time  {ratio:6.1f}x mfcc39's time")
    fastest = min(ratio for name, (_, ratio) in results.items() if name != "mfcc39.features")
    print(f"  mfcc39.features is {fastest:.1f}x the fastest peer (median of the rounds' ratios)")

    paths, seconds = write_files(samples8, scratch)
    print(f"read + features on {len(paths)} files ({seconds / 60:.1f} minutes), "
          f"median of {REPEATS} per thread count")
    waves = [mfcc39.read(path)[0] for path in paths]
    print("  features alone, on the waves in memory:")
    single = None
    for threads in THREADS:
        with concurrent.futures.ThreadPoolExecutor(max_workers=threads) as pool:
            elapsed = median_seconds(lambda: list(pool.map(lambda w: mfcc39.features(w, RATE),
                                                           waves)))
        single = single or elapsed
        print(f"  {threads} thread(s): {elapsed * 1000:8.1f} ms  {len(paths) / elapsed:7.0f} files/s"
              f"  {seconds / elapsed:8.0f}x real time  speed-up {single / elapsed:4.2f}")
    print("  read + features:")
    single = None
    for threads in THREADS:
        with concurrent.futures.ThreadPoolExecutor(max_workers=threads) as pool:
            elapsed = median_seconds(lambda: list(pool.map(one_file, paths)))
        single = single or elapsed
        print(f"  {threads} thread(s): {elapsed * 1000:8.1f} ms  {len(paths) / elapsed:7.0f} files/s"
              f"  {seconds / elapsed:8.0f}x real time  speed-up {single / elapsed:4.2f}")


if __name__ == "__main__":
    main()
