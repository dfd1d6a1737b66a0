#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets: inputs that decode, through the targets' own
byte-reading rules, to the rates, lengths and sample patterns worth starting from. The corpus also
holds inputs that fuzzing found new coverage with (named by their hash); those are left alone.

The targets read their choices with FuzzedDataProvider: integers from the end of the input (first
byte read is the most significant), the sample bytes from the front. Run from anywhere; it
writes its seeds into tests/fuzz/corpus/<target>/.
"""
import hashlib
import pathlib
import re

HERE = pathlib.Path(__file__).resolve().parent
INT32_MIN, INT32_MAX = -(2**31), 2**31 - 1


def int_array(source, name):
    """The values of a constexpr int32_t array in a target's source."""
    text = (HERE / source).read_text()
    body = re.search(name + r"\[\] = \{(.*?)\};", text, re.S).group(1)
    values = []
    for item in body.replace("'", "").split(","):
        item = item.strip()
        values.append({"INT32_MIN": INT32_MIN, "INT32_MAX": INT32_MAX}.get(item) or int(item))
    return values


class Input:
    """An input built choice by choice in the order the target reads them."""

    def __init__(self):
        self.tail = []
        self.front = b""

    def in_range(self, low, high, value):
        assert low <= value <= high
        span, offset, taken = high - low, 0, []
        while offset < 64 and (span >> offset) > 0:
            taken.append(offset)
            offset += 8
        result = value - low
        for shift in reversed(taken):
            self.tail.append((result >> shift) & 0xFF)
        return self

    def byte(self, value):
        return self.in_range(0, 255, value)

    def int32(self, value):
        return self.in_range(INT32_MIN, INT32_MAX, value)

    def pick(self, array, value):
        return self.in_range(0, len(array) - 1, array.index(value))

    def bytes(self, data):
        self.front = data
        return self

    def encode(self):
        return self.front + bytes(reversed(self.tail))


def framing(rate):
    period = 10_000_000 // rate
    return 200_000 // period, 100_000 // period


def pattern(seed, length):
    """Deterministic sample bytes, not aligned with any frame length."""
    out = b""
    while len(out) < length:
        out += hashlib.sha256(bytes([seed]) + out[-32:]).digest()
    return out[:length]


def extraction_seeds():
    notable = int_array("fuzz_extraction.cpp", "kNotableRates")
    top = int_array("fuzz_extraction.cpp", "kTopRates")
    seeds = {}

    def rate_choice(rate):
        given = Input()
        if rate in top:
            given.byte(254).byte(1).pick(top, rate)
        else:
            given.byte(0).pick(notable, rate)
        return given

    valid = [r for r in notable if 100 <= r <= 10_000_000]
    # A top-rate frame costs about 100 ms under the sanitizers, and fuzzing mutates every seed
    # often: one rate of the top, on both sides of its first frame.
    for number, rate in enumerate(valid + [10_000_000]):
        n, shift = framing(rate)
        limit = max(4096, n + 4 * shift)
        counts = [("window-1", 2, []), ("window", 3, [])]
        if rate in top:
            for label, mode, extra in counts:
                given = rate_choice(rate).in_range(0, 31, mode)
                given.in_range(0, 15, 0).in_range(0, 3, 1).bytes(pattern(number * 8 + mode, 257))
                seeds[f"rate{rate}-{label}"] = given.encode()
            continue
        if rate in (8_000, 16_000, 44_100):
            # Long enough to come from a source in several stretches.
            longest = max(n, min(140_000, n + 2048 * shift))
            counts += [("long", 7, [(n, longest, longest)])]
        counts += [(f"window+{k}shift", 4, [(0, 2, k - 1)]) for k in (1, 2, 3)]
        counts += [("window+3shift+rest", 5, [(0, 3, 3), (0, shift - 1, shift - 1)])]
        counts += [("budget", 6, [(0, limit, 4096)])]
        for label, mode, extra in counts:
            given = rate_choice(rate).in_range(0, 31, mode)
            for low, high, value in extra:
                given.in_range(low, high, value)
            width = (number + mode) % 4
            given.in_range(0, 15, 0).in_range(0, 3, width).bytes(pattern(number * 8 + mode, 257))
            seeds[f"rate{rate}-{label}-width{width}"] = given.encode()
    for label, mode, extra in [("empty", 0, []), ("negative", 1, [(INT32_MIN, -1, -7)])]:
        given = rate_choice(16_000).in_range(0, 31, mode)
        for low, high, value in extra:
            given.in_range(low, high, value)
        seeds[f"rate16000-{label}"] = given.in_range(0, 15, 0).in_range(0, 3, 2).encode()
    # The loudest, the silent and the alternating extremes, a quarter second at 16 kHz.
    for label, data in [("loudest", b"\x80"), ("silent", b"\x00"), ("alternating", b"\x7f\x80")]:
        given = rate_choice(16_000).in_range(0, 31, 6).in_range(0, 4096, 4096)
        seeds[f"rate16000-{label}"] = given.in_range(0, 15, 0).in_range(0, 3, 2).bytes(data).encode()
    for rate in notable:
        if not 100 <= rate <= 10_000_000:
            for count in (1000, INT32_MAX):
                seeds[f"badrate{rate}-count{count}"] = rate_choice(rate).int32(count).encode()
    return seeds


def write(target, seeds):
    directory = HERE / "corpus" / target
    directory.mkdir(parents=True, exist_ok=True)
    for name, data in seeds.items():
        (directory / name).write_bytes(data)
    print(f"{target}: {len(seeds)} seeds")


if __name__ == "__main__":
    write("fuzz_extraction", extraction_seeds())
