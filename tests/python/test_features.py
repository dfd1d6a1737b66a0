"""mfcc39.features and mfcc39.frames against the extraction's own block and the module's rules."""

import concurrent.futures
import os
import re
import subprocess
import sys
import warnings

import numpy
import pytest

import mfcc39
from waves import spread_wave

INT32_MIN, INT32_MAX = -(2 ** 31), 2 ** 31 - 1


@pytest.mark.parametrize("rate, count", [
    (100, 50), (8000, 8000), (11025, 11025), (16000, 16000), (16000, 319), (16000, 320),
    (22050, 5000), (44100, 44100), (48000, 9000), (12345, 4321), (1_000_000, 30000)])
def test_bits_of_the_extraction(extraction, rate, count):
    wave = spread_wave(count, seed=rate)
    feature = mfcc39.features(wave.astype(numpy.int8), rate)
    expected = extraction(wave, rate)
    assert feature.dtype == numpy.float32 and feature.shape == expected.shape
    assert feature.flags.c_contiguous
    assert feature.tobytes() == expected.tobytes()


def test_result_owns_the_extraction_block():
    feature = mfcc39.features(spread_wave(16000).astype(numpy.int8), 16000)
    assert feature.shape == (99, 39) and feature.flags.writeable and not feature.flags.owndata
    assert type(feature.base).__name__ == "PyCapsule"  # the block itself, not a copy
    empty = mfcc39.features(numpy.zeros(319, numpy.int8), 16000)
    assert empty.shape == (0, 39) and empty.dtype == numpy.float32


def _signed_fraction(values, fraction):
    """values moved away from zero by a fraction, so that truncation gives the values back."""
    return values + numpy.where(values < 0, -fraction, fraction)


def _at_the_ends(values, lowest, highest):
    """values with the largest ones replaced by `highest` and the smallest ones by `lowest`."""
    return numpy.where(values > 100, highest, numpy.where(values < -100, lowest, values))


# Every dtype, and array-likes: (wave from the int64 values v, the 32-bit samples expected).
VALUE_CASES = {
    "int8": lambda v: (v.astype(numpy.int8), v),
    "int16": lambda v: (v.astype(numpy.int16), v),
    "int32": lambda v: (v.astype(numpy.int32), v),
    "int64": lambda v: (v, v),
    "uint8": lambda v: ((v + 128).astype(numpy.uint8), v + 128),
    "uint16": lambda v: ((v + 128).astype(numpy.uint16), v + 128),
    "uint32": lambda v: ((v + 128).astype(numpy.uint32), v + 128),
    "uint64": lambda v: ((v + 128).astype(numpy.uint64), v + 128),
    "float16": lambda v: (_signed_fraction(v, 0.5).astype(numpy.float16), v),
    "float32": lambda v: (_signed_fraction(v, 0.75).astype(numpy.float32), v),
    "float64": lambda v: (_signed_fraction(v, 0.999), v),
    "big-endian int16": lambda v: (v.astype(">i2"), v),
    "big-endian float64": lambda v: (_signed_fraction(v, 0.25).astype(">f8"), v),
    "strided view": lambda v: (numpy.repeat(v, 2)[::2], v),
    "list of ints": lambda v: (v.tolist(), v),
    "list of floats": lambda v: (_signed_fraction(v, 0.5).tolist(), v),
    "int64 at the 32-bit ends": lambda v: (_at_the_ends(v, INT32_MIN, INT32_MAX), None),
    "float64 just inside the 32-bit ends": lambda v: (
        _at_the_ends(v * 1.0, -2147483648.9, 2147483647.9), None),
}


@pytest.mark.parametrize("case", VALUE_CASES)
def test_every_dtype_truncates_as_the_module(extraction, case):
    values = spread_wave(4000, seed=7)
    wave, samples = VALUE_CASES[case](values)
    if samples is None:  # the 32-bit ends: the samples are the wave's own truncated values
        samples = numpy.trunc(numpy.asarray(wave, dtype=numpy.float64)).astype(numpy.int64)
        assert samples.min() >= INT32_MIN and samples.max() <= INT32_MAX
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", mfcc39.SampleWrapWarning)
        feature = mfcc39.features(wave, 8000)
    assert feature.tobytes() == extraction(samples, 8000).tobytes()


def test_rate_truncated_and_one_number_of_any_kind():
    wave = spread_wave(16000).astype(numpy.int8)
    expected = mfcc39.features(wave, 16000).tobytes()
    for fs in (16000.9, numpy.float32(16000.5), numpy.uint16(16000), [16000], (16000.2,),
               numpy.array([[16000.2]]), numpy.broadcast_to(numpy.int64(16000), (1, 1))):
        assert mfcc39.features(wave, fs).tobytes() == expected, fs


RATE_TEXT = "it must be a sampling rate from 100 to 10000000 Hz"
VALUE_TEXT = "every value must be finite and lie in the signed 32-bit range once truncated toward zero"
RATE_KIND = "fs must be a real numeric sampling rate from 100 to 10000000 Hz"
WAVE_TYPES = ("wave must be a real numeric array (int8 ... int64, uint8 ... uint64, float16, "
              "float32 or float64), not ")
GOOD = numpy.zeros(400, numpy.int8)

# (wave, fs, the exception, its whole message): the module's messages, with 0-based indices.
ERROR_CASES = [
    (GOOD, 99.9, ValueError, f"fs is 99.9: {RATE_TEXT}, truncated toward zero"),
    (GOOD, 10_000_001, ValueError, f"fs is 10000001: {RATE_TEXT}, truncated toward zero"),
    (GOOD, -16000, ValueError, f"fs is -16000: {RATE_TEXT}, truncated toward zero"),
    (GOOD, float("nan"), ValueError, f"fs is NaN: {RATE_TEXT}, truncated toward zero"),
    (GOOD, float("-inf"), ValueError, f"fs is -Inf: {RATE_TEXT}, truncated toward zero"),
    (GOOD, 2.0 ** 40, ValueError, f"fs is 1099511627776: {RATE_TEXT}, truncated toward zero"),
    (GOOD, [], ValueError, f"fs is empty: {RATE_TEXT}"),
    # A Python int of any size is a number, past 64 bits too.
    (GOOD, 2 ** 64, ValueError, f"fs is 1.84467440737096e+19: {RATE_TEXT}, truncated toward zero"),
    (GOOD, -(2 ** 70), ValueError,
     f"fs is -1.18059162071741e+21: {RATE_TEXT}, truncated toward zero"),
    (GOOD, 10 ** 400, ValueError, f"fs is Inf: {RATE_TEXT}, truncated toward zero"),
    # What is not a number is named by its Python type, or by numpy's dtype for numpy's own.
    (GOOD, "16000", TypeError, f"{RATE_KIND}, not str"),
    (GOOD, b"x", TypeError, f"{RATE_KIND}, not bytes"),
    (GOOD, 16000j, TypeError, f"{RATE_KIND}, not complex"),
    (GOOD, True, TypeError, f"{RATE_KIND}, not bool"),
    (GOOD, None, TypeError, f"{RATE_KIND}, not NoneType"),
    (GOOD, ["16000"], TypeError, f"{RATE_KIND}, not list of str"),
    (GOOD, numpy.complex64(16000), TypeError, f"{RATE_KIND}, not complex64"),
    (GOOD, numpy.array(["16000"]), TypeError, f"{RATE_KIND}, not <U5"),
    # One rate, not the first of several; a broadcast view is refused before anything is copied.
    (GOOD, [16000, 8000], TypeError,
     "fs must be one sampling rate from 100 to 10000000 Hz, not 2 values"),
    (GOOD, numpy.broadcast_to(numpy.float64(16000), (2 ** 40,)), TypeError,
     "fs must be one sampling rate from 100 to 10000000 Hz, not 1099511627776 values"),
    # The rate is checked first.
    (GOOD.astype(complex), 50, ValueError, f"fs is 50: {RATE_TEXT}, truncated toward zero"),
    (GOOD.astype(numpy.complex64), 16000, TypeError, WAVE_TYPES + "complex64"),
    (GOOD.astype(bool), 16000, TypeError, WAVE_TYPES + "bool"),
    (GOOD.astype(numpy.longdouble), 16000, TypeError, WAVE_TYPES + "float128"),
    (["a", "b"], 16000, TypeError, WAVE_TYPES + "list of str"),
    ([None, 1], 16000, TypeError, WAVE_TYPES + "list of objects"),
    ((1j, 2), 16000, TypeError, WAVE_TYPES + "tuple of complex"),
    ("abc", 16000, TypeError, WAVE_TYPES + "str"),
    # The hint names the axis that holds the samples: down the columns, or along the rows, as a
    # (1, N) tensor holds them (wave[:, 0] would give one sample and no frame).
    (numpy.zeros((400, 2), numpy.int16), 16000, ValueError,
     "wave must be one-dimensional, one sample per element, but has shape (400, 2): its samples "
     "run down its columns, one column a channel, so pick one: wave[:, 0] for the first; or read "
     "a file's channel with mfcc39.read(path, channel)"),
    (numpy.zeros((1, 16000), numpy.int8), 16000, ValueError,
     "wave must be one-dimensional, one sample per element, but has shape (1, 16000): its "
     "samples run along its rows, one row a channel (as torchaudio loads audio), so pick one: "
     "wave[0] for the first; or read a file's channel with mfcc39.read(path, channel)"),
    (numpy.zeros((2, 3, 4)), 16000, ValueError,
     "wave must be one-dimensional, one sample per element, but has shape (2, 3, 4): pick one "
     "channel's samples, or read a file's channel with mfcc39.read(path, channel)"),
    (numpy.r_[GOOD, numpy.nan], 16000, ValueError, f"wave[400] is NaN: {VALUE_TEXT}"),
    (numpy.r_[1.5, numpy.inf], 16000, ValueError, f"wave[1] is Inf: {VALUE_TEXT}"),
    (numpy.array([0, 2147483648.0]), 16000, ValueError, f"wave[1] is 2147483648: {VALUE_TEXT}"),
    (numpy.array([-2147483649.0]), 16000, ValueError, f"wave[0] is -2147483649: {VALUE_TEXT}"),
    (numpy.array([3e38], numpy.float32), 16000, ValueError,
     f"wave[0] is 3.00000000549776e+38: {VALUE_TEXT}"),
    (numpy.array([5, INT32_MIN - 1], numpy.int64), 16000, ValueError,
     f"wave[1] is -2147483649: {VALUE_TEXT}"),
    (numpy.array([2 ** 63], numpy.uint64), 16000, ValueError,
     f"wave[0] is 9.22337203685478e+18: {VALUE_TEXT}"),
    # Past the last frame, and in a wave shorter than one frame, values are checked all the same.
    (numpy.r_[numpy.zeros(500), numpy.nan], 16000, ValueError, f"wave[500] is NaN: {VALUE_TEXT}"),
    (numpy.r_[numpy.zeros(10), -numpy.inf], 16000, ValueError,
     f"wave[10] is -Inf: {VALUE_TEXT}"),
    # More values than one call takes, seen before anything is copied or read.
    (numpy.broadcast_to(numpy.int8(0), (2 ** 31,)), 16000, ValueError,
     "wave has more than 2147483647 values, the most one call takes"),
]


@pytest.mark.parametrize("wave, fs, error, message", ERROR_CASES)
def test_errors_with_the_module_messages(wave, fs, error, message):
    with pytest.raises(error) as raised:
        mfcc39.features(wave, fs)
    assert str(raised.value) == message


def test_out_of_memory_is_a_memory_error():
    # At 100 Hz nearly every sample starts a frame: 2 * 10**7 samples want a 3.1 GB block, which an
    # address-space limit of 1 GB above what the process already has cannot give.
    script = """
import resource, numpy, mfcc39
wave = numpy.zeros(2 * 10**7, numpy.int8)
for line in open("/proc/self/status"):
    if line.startswith("VmSize:"):
        size = int(line.split()[1]) * 1024
resource.setrlimit(resource.RLIMIT_AS, (size + 2**30, resource.RLIM_INFINITY))
try:
    mfcc39.features(wave, 100)
except MemoryError as error:
    print(error)
"""
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                            check=True)
    assert result.stdout.strip() == "not enough memory for the features of this wave"


def test_a_forced_path_that_cannot_run_is_a_runtime_error():
    script = "import numpy, mfcc39; mfcc39.features(numpy.zeros(400, numpy.int8), 16000)"
    environment = dict(os.environ, MFCC39_ARITHMETIC="lanes16")
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                            env=environment)
    assert result.returncode != 0
    assert ("RuntimeError: the environment variable MFCC39_ARITHMETIC names no arithmetic path"
            in result.stderr)


_AUDIO = numpy.sin(numpy.arange(1, 8001) * 0.05) * numpy.linspace(0, 0.9, 8000)
_PEAK = _AUDIO / numpy.abs(_AUDIO).max()  # normalised: a value of exactly 1
_WRAP, _SILENT = mfcc39.SampleWrapWarning, mfcc39.SilentWaveWarning
_QUIET = mfcc39.QuietAudioWarning

# (name, wave, the warnings one call gives)
WARNING_CASES = [
    ("8-bit integers", spread_wave(8000).astype(numpy.int8), []),
    ("whole doubles within 8 bits", spread_wave(8000) * 1.0, []),
    ("fractions that truncate into 8 bits", numpy.r_[numpy.zeros(8000), -128.9, 127.9], []),
    ("uint8 up to 127", numpy.zeros(8000, numpy.uint8) + 127, []),
    # Quiet: a largest value of 12 of 128 or less, below -20 dBFS; 13 is not.
    ("a quiet 8-bit wave", numpy.trunc(spread_wave(8000) / 40), [_QUIET]),
    ("whole numbers in -1 ... 1", numpy.arange(8000) % 3 - 1.0, [_QUIET]),
    ("int16 in -1 ... 1", (numpy.arange(8000) % 3 - 1).astype(numpy.int16), [_QUIET]),
    ("audio with one value of 2", numpy.r_[_PEAK, 2.0], [_QUIET]),
    ("a peak of 12", numpy.r_[numpy.zeros(8000), -12.9], [_QUIET]),
    ("a peak of 13", numpy.r_[numpy.zeros(8000), 13.0], []),
    ("silence", numpy.zeros(8000, numpy.int8), []),
    ("floating-point audio", _AUDIO, [_SILENT]),
    ("audio at a peak of exactly 1", _PEAK, [_SILENT]),
    ("float32 audio", _PEAK.astype(numpy.float32), [_SILENT]),
    ("float16 audio", _PEAK.astype(numpy.float16), [_SILENT]),
    ("16-bit values", spread_wave(8000) * 256 + 3, [_WRAP]),
    ("audio with one value of 128", numpy.r_[_PEAK, 128.0], [_WRAP]),
    ("uint8 over 127", numpy.zeros(8000, numpy.uint8) + 128, [_WRAP]),
]


@pytest.mark.parametrize("name, wave, expected", WARNING_CASES, ids=[c[0] for c in WARNING_CASES])
def test_warnings_once_per_call_and_the_result_unchanged(name, wave, expected):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        feature = mfcc39.features(wave, 8000)
    assert [w.category for w in caught] == expected
    for warning in caught:
        assert warning.filename == __file__  # points at the caller's line
        assert "mfcc39.read" in str(warning.message)
        if warning.category is _QUIET:
            assert 'mfcc39.read(path, normalise="peak")' in str(warning.message)
    low_bytes = (numpy.trunc(numpy.asarray(wave, numpy.float64)).astype(numpy.int64) + 128) % 256
    assert feature.tobytes() == mfcc39.features((low_bytes - 128).astype(numpy.int8), 8000).tobytes()


@pytest.mark.parametrize("category, wave, advice", [
    (_WRAP, spread_wave(8000) * 256 + 3, "x // 256"),
    (_SILENT, _PEAK, "numpy.clip(numpy.floor(x * 128), -128, 127)"),
    (_QUIET, numpy.trunc(spread_wave(8000) / 40), "largest value is 3 of 128 (-32.6 dBFS), below "
                                                   "-20 dBFS")])
def test_warnings_of_their_own_categories(category, wave, advice):
    assert issubclass(category, UserWarning) and category.__module__ == "mfcc39"
    with pytest.warns(category, match=re.escape(advice)):
        mfcc39.features(wave, 8000)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        warnings.filterwarnings("ignore", category=category)  # takes precedence
        mfcc39.features(wave, 8000)
    with warnings.catch_warnings():
        warnings.filterwarnings("error", category=category)
        with pytest.raises(category):
            mfcc39.features(wave, 8000)


def test_threads_give_the_serial_results():
    jobs = [(spread_wave(40000 + 997 * i, seed=i).astype(numpy.int8), rate)
            for i, rate in enumerate([8000, 16000, 44100, 22050] * 6)]
    serial = [mfcc39.features(wave, rate).tobytes() for wave, rate in jobs]
    with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
        for _ in range(3):
            parallel = list(pool.map(lambda job: mfcc39.features(*job).tobytes(), jobs))
            assert parallel == serial


@pytest.mark.parametrize("rate", [100, 8000, 11025, 16000, 22050, 44100, 48000, 96000, 12345])
def test_frames_match_the_features(rate):
    # The geometry rule: 20 ms and 10 ms in whole samples of the truncated period in 100 ns units.
    period = 10_000_000 // rate
    window, shift = 200_000 // period, 100_000 // period
    count = 3 * rate // 2 + 17
    feature = mfcc39.features(numpy.zeros(count, numpy.int8), rate)
    first, got_window, got_shift = mfcc39.frames(len(feature), rate)
    assert (got_window, got_shift) == (window, shift)
    assert len(feature) == (count - window) // shift + 1
    assert first.dtype == numpy.int64 and first.tolist() == [t * shift for t in range(len(feature))]
    assert first[-1] + window <= count < first[-1] + shift + window  # the last frame fits, no more
    assert mfcc39.frames(0, rate.__float__() + 0.7)[1:] == (window, shift)


def test_frames_at_44100_hz_are_442_samples_apart():
    assert mfcc39.frames(3, 44100)[0].tolist() == [0, 442, 884]
    assert mfcc39.frames(3, 44100)[1:] == (884, 442)


def test_frames_errors():
    # At 16 kHz the most samples one call takes, 2**31 - 1, give (2**31 - 1 - 320) // 160 + 1
    # frames; a count beyond that is no features result.
    most = (2 ** 31 - 1 - 320) // 160 + 1
    beyond = f": it must be a number of frames from 0 to {most}, the most that features gives " \
             "at 16000 Hz"
    cases = [
        ((5, 99), ValueError, "fs is 99: "),
        ((-1, 16000), ValueError, "count is -1" + beyond),
        ((most + 1, 16000), ValueError, f"count is {most + 1}" + beyond),
        ((2 ** 63, 16000), ValueError, f"count is {2 ** 63}" + beyond),
        ((2 ** 64, 16000.5), ValueError, f"count is {2 ** 64}" + beyond),
        ((2.5, 16000), TypeError, "count must be an integer number of frames, 0 or more, not float"),
        ((True, 16000), TypeError, "count must be an integer number of frames, 0 or more, not bool"),
        (("3", 16000), TypeError, "count must be an integer number of frames, 0 or more, not str"),
        ((3, [16000, 8000]), TypeError, "fs must be one sampling rate"),
    ]
    for arguments, error, message in cases:
        with pytest.raises(error) as raised:
            mfcc39.frames(*arguments)
        assert str(raised.value).startswith(message), arguments
    assert mfcc39.frames(numpy.int16(2), 16000)[0].tolist() == [0, 160]
