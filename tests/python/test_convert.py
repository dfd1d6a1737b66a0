"""mfcc39.convert: audio in memory to the module's 8-bit values, each case's values worked out here
from the rule by hand or by numpy; its errors with the module's messages; the warning for int32
audio at 24-bit scale."""

import re
import warnings

import numpy
import pytest

import mfcc39
from waves import unit_rule

# (x, bits, expected): worked out by hand from the top byte of the integers or the clipped float.
CASES = [
    (numpy.array([-128, -1, 0, 1, 127], numpy.int8), None, [-128, -1, 0, 1, 127]),
    (numpy.array([0, 1, 127, 128, 129, 255], numpy.uint8), None, [-128, -127, -1, 0, 1, 127]),
    (numpy.array([-32768, -257, -256, -255, -1, 0, 255, 256, 32767], numpy.int16), None,
     [-128, -2, -1, -1, -1, 0, 0, 1, 127]),
    (numpy.array([0, 32767, 32768, 33023, 33024, 65535], numpy.uint16), None,
     [-128, -1, 0, 0, 1, 127]),
    (numpy.array([-2 ** 31, -2 ** 24 - 1, -2 ** 24, -1, 0, 2 ** 24 - 1, 2 ** 24, 2 ** 31 - 1],
                 numpy.int32), None, [-128, -2, -1, -1, 0, 0, 1, 127]),
    (numpy.array([0, 2 ** 31 - 1, 2 ** 31, 2 ** 31 + 2 ** 24, 2 ** 32 - 1], numpy.uint32), None,
     [-128, -1, 0, 1, 127]),
    # 24-bit samples in int32 at 24-bit scale, as a 24-bit read at its own scale gives them.
    (numpy.array([-2 ** 23, -65537, -65536, -1, 0, 65535, 65536, 2 ** 23 - 1], numpy.int32), 24,
     [-128, -2, -1, -1, 0, 0, 1, 127]),
    (numpy.array([-32768, -257, -1, 0, 256, 32767], numpy.float64), 16,
     [-128, -2, -1, 0, 1, 127]),
    (numpy.array([0, 2047, 2048, 2064, 4095], numpy.uint16), 12, [-128, -1, 0, 1, 127]),
    (numpy.array([-2 ** 31, 2 ** 31 - 1], numpy.int64), 32, [-128, 127]),
    (numpy.array([0, 2 ** 32 - 1], numpy.uint64), 32, [-128, 127]),
    (numpy.array([-1, 0], numpy.int8), 1, [-128, 0]),  # 1-bit samples: -1 and 0 only
    ([-1, -1 + 2 ** -20, -0.5, -2 ** -30, 0, 2 ** -30, 0.5, 1 - 2 ** -7, 1 - 2 ** -20, 1], None,
     [-128, -128, -64, -1, 0, 0, 64, 127, 127, 127]),
    # Beyond -1 ... 1 the values clip.
    ([-numpy.inf, -1e10, -1.5, 1.5, 1e10, numpy.inf], None, [-128, -128, -128, 127, 127, 127]),
    (numpy.array([-1, -0.0078125, 0.0078125, 0.99], numpy.float32), None, [-128, -1, 1, 126]),
    (numpy.array([-1, -0.0078125, 0.5, 0.99], numpy.float16), None, [-128, -1, 64, 126]),
    (numpy.array([-300, 256, 32767], ">i2"), None, [-2, 1, 127]),  # byte order
    (numpy.zeros(0, numpy.int16), None, []),
]


@pytest.mark.parametrize("x, bits, expected", CASES)
def test_each_type_by_its_rule(x, bits, expected):
    wave = mfcc39.convert(x, bits)
    assert wave.dtype == numpy.int8 and wave.shape == numpy.shape(x)
    assert wave.tolist() == expected


def test_against_numpy_on_many_values():
    rng = numpy.random.default_rng(22)
    cases = [
        (rng.integers(-2 ** 15, 2 ** 15, 10000).astype(numpy.int16), None, lambda v: v >> 8),
        (rng.integers(0, 2 ** 16, 10000).astype(numpy.uint16), None,
         lambda v: (v.astype(numpy.int64) - 2 ** 15) >> 8),
        (rng.integers(-2 ** 31, 2 ** 31, 10000).astype(numpy.int32), None, lambda v: v >> 24),
        (rng.integers(-2 ** 23, 2 ** 23, 10000).astype(numpy.int32), 24, lambda v: v >> 16),
        (rng.integers(-2 ** 19, 2 ** 19, 10000), 20, lambda v: v >> 12),
        (rng.uniform(-1.2, 1.2, 10000), None, unit_rule),
        (rng.uniform(-1.2, 1.2, 10000).astype(numpy.float32), None, unit_rule),
    ]
    for x, bits, rule in cases:
        assert numpy.array_equal(mfcc39.convert(x, bits), rule(x)), (x.dtype, bits)


def test_any_shape_keeps_its_shape():
    x = numpy.array([[256, -256, 512], [32767, -32768, 0]], numpy.int16)
    assert mfcc39.convert(x).tolist() == [[1, -1, 2], [127, -128, 0]]
    assert mfcc39.convert(x.T).tolist() == [[1, 127], [-1, -128], [2, 0]]  # a strided view
    assert mfcc39.convert(numpy.float64(0.5)).shape == ()
    stereo = numpy.stack([numpy.linspace(-1, 1, 800), numpy.zeros(800)], axis=1)
    assert mfcc39.features(mfcc39.convert(stereo)[:, 0], 8000).shape == (9, 39)


CONVERT = "mfcc39.convert: "
KIND = (CONVERT + "x must be a real numeric array (int8 ... int64, uint8 ... uint64, float16, "
        "float32 or float64), not ")
BITS = CONVERT + "bits must be a whole number from 1 to 32"

# (x, bits, the exception, its whole message)
ERROR_CASES = [
    ([0.5, numpy.nan], None, ValueError, CONVERT + "x holds NaN, first at x[1]"),
    (numpy.array([[0.0, 0.5], [numpy.nan, 1]], numpy.float32), None, ValueError,
     CONVERT + "x holds NaN, first at x[2]"),
    (numpy.array([1], numpy.int64), None, TypeError,
     CONVERT + "int64 samples are wider than double holds exactly: give their depth as bits"),
    (numpy.array([1], numpy.uint64), None, TypeError,
     CONVERT + "uint64 samples are wider than double holds exactly: give their depth as bits"),
    (numpy.array([True]), None, TypeError, KIND + "bool"),
    ("abc", None, TypeError, KIND + "str"),
    ([0.5, 1j], None, TypeError, KIND + "list of complex"),
    (numpy.array([0.5], numpy.complex64), None, TypeError, KIND + "complex64"),
    ([0, 0.5], 16, ValueError, CONVERT + "x must hold whole numbers from -32768 to 32767 for "
                                         "16-bit samples"),
    ([0, 32768], 16, ValueError, CONVERT + "x must hold whole numbers from -32768 to 32767 for "
                                           "16-bit samples"),
    ([0, numpy.nan], 16, ValueError, CONVERT + "x must hold whole numbers from -32768 to 32767 "
                                               "for 16-bit samples"),
    (numpy.array([2 ** 23], numpy.int32), 24, ValueError,
     CONVERT + "x must hold whole numbers from -8388608 to 8388607 for 24-bit samples"),
    (numpy.array([4096], numpy.uint16), 12, ValueError,
     CONVERT + "x must hold whole numbers from 0 to 4095 for 12-bit samples"),
    (numpy.array([1], numpy.int16), 0, ValueError, BITS),
    (numpy.array([1], numpy.int16), 33, ValueError, BITS),
    (numpy.array([1], numpy.int16), 2 ** 70, ValueError, BITS),
    (numpy.array([1], numpy.int16), 15.5, TypeError, BITS),
    (numpy.array([1], numpy.int16), "16", TypeError, BITS),
    (numpy.array([1], numpy.int16), True, TypeError, BITS),
    (numpy.array([1], numpy.int16), [16, 16], TypeError, BITS),
]


@pytest.mark.parametrize("x, bits, error, message", ERROR_CASES)
def test_errors_with_the_module_messages(x, bits, error, message):
    with pytest.raises(error) as raised:
        mfcc39.convert(x, bits)
    assert str(raised.value) == message


NARROW_CASES = [
    ("24-bit at 24-bit scale", numpy.array([2 ** 23 - 1, -2 ** 23, 5], numpy.int32), True),
    ("one value past 2**23", numpy.array([2 ** 23, 5], numpy.int32), False),
    ("silence", numpy.zeros(10, numpy.int32), False),
    ("with bits=24", numpy.array([2 ** 23 - 1, 5], numpy.int32), False),
    ("int16", numpy.array([5, -5], numpy.int16), False),
]


@pytest.mark.parametrize("name, x, warns", NARROW_CASES, ids=[c[0] for c in NARROW_CASES])
def test_int32_at_24_bit_scale_warns_naming_bits_24(name, x, warns):
    bits = 24 if name == "with bits=24" else None
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        wave = mfcc39.convert(x, bits)
    assert [w.category for w in caught] == ([mfcc39.NarrowAudioWarning] if warns else [])
    for warning in caught:
        assert warning.filename == __file__  # points at the caller's line
        assert "mfcc39.convert(x, 24)" in str(warning.message)
    assert numpy.array_equal(wave, x.astype(numpy.int64) >> (16 if bits else 24))


def test_the_warning_is_a_category_of_the_module():
    category = mfcc39.NarrowAudioWarning
    assert issubclass(category, UserWarning) and category.__module__ == "mfcc39"
    narrow = numpy.array([2 ** 20, -3], numpy.int32)
    with warnings.catch_warnings():
        warnings.filterwarnings("error", category=category)
        with pytest.raises(category, match=re.escape("give the depth, mfcc39.convert(x, 24)")):
            mfcc39.convert(narrow)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        warnings.filterwarnings("ignore", category=category)
        assert mfcc39.convert(narrow).tolist() == [0, -1]
