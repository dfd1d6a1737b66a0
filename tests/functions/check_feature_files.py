"""Reads feature files back with readers of their own (scipy.io.loadmat, numpy.load, and an
archive reader written here from the format's description) and holds each, bit for bit, against
the module's result for its source, which the test wrote beside it as raw little-endian float32,
frame after frame. A MAT-file's frame positions are checked against the frame geometry rule
computed here from the rate.

    check_feature_files.py MANIFEST

MANIFEST has one line per feature file: its path (for an archive entry ARCHIVE:OFFSET), the raw
file of the expected values, the sampling rate and the source path, separated by tabs. Exits 1,
listing every fault, if any.
"""
import sys

import numpy
import scipy.io

PERIOD_UNITS_PER_SECOND = 10_000_000  # 100 ns units
WINDOW_UNITS = 200_000  # 20 ms
SHIFT_UNITS = 100_000  # 10 ms
VALUES_PER_FRAME = 39


def check_npy(path, expected):
    array = numpy.load(path)
    if array.dtype != numpy.dtype("<f4") or array.ndim != 2 or array.shape[1] != VALUES_PER_FRAME:
        return [f"{path}: a {array.dtype} array of shape {array.shape}"]
    if array.tobytes() != expected:
        return [f"{path}: values differ from the module's"]
    return []


def check_ark(specifier, expected):
    """An archive entry, read where its index points: at "\\0B" (past the key and a space), then
    "FM ", rows and columns, each a byte 4 and a little-endian int32, then rows x columns
    little-endian float32."""
    path, offset = specifier.rsplit(":", 1)
    with open(path, "rb") as archive:
        archive.seek(int(offset))
        data = archive.read()
    if data[0:5] != b"\0BFM " or data[5] != 4 or data[10] != 4:
        return [f"{specifier}: no binary float matrix at the offset"]
    rows = int.from_bytes(data[6:10], "little", signed=True)
    columns = int.from_bytes(data[11:15], "little", signed=True)
    if columns != VALUES_PER_FRAME:
        return [f"{specifier}: {rows} x {columns}, not x {VALUES_PER_FRAME}"]
    values = data[15 : 15 + 4 * rows * columns]
    if values != expected:
        return [f"{specifier}: values differ from the module's"]
    return []


def check_mat(path, expected, rate, source):
    faults = []
    contents = scipy.io.loadmat(path)
    feature = contents["feature"]
    if feature.dtype != numpy.dtype("<f4") or feature.ndim != 2 or feature.shape[0] != VALUES_PER_FRAME:
        return [f"{path}: feature is {feature.dtype} of shape {feature.shape}"]
    if numpy.ascontiguousarray(feature.T).tobytes() != expected:
        faults.append(f"{path}: feature differs from the module's")
    frames = feature.shape[1]
    period = PERIOD_UNITS_PER_SECOND // rate
    window, shift = WINDOW_UNITS // period, SHIFT_UNITS // period
    first = 1 + shift * numpy.arange(frames)
    if not numpy.array_equal(contents["first"], first.reshape(1, frames)):
        faults.append(f"{path}: first is not 1 + {shift} * (0 ... {frames - 1})")
    for name, value in (("fs", rate), ("window", window), ("shift", shift)):
        if contents[name].shape != (1, 1) or contents[name][0, 0] != value:
            faults.append(f"{path}: {name} is {contents[name]}, not {value}")
    if list(contents["source"]) != [source]:
        faults.append(f"{path}: source is {contents['source']}, not {source!r}")
    return faults


def main():
    faults = []
    with open(sys.argv[1], encoding="utf-8") as manifest:
        lines = [line.rstrip("\n").split("\t") for line in manifest if line.strip()]
    for output, raw, rate, source in lines:
        with open(raw, "rb") as values:
            expected = values.read()
        if output.endswith(".npy"):
            faults += check_npy(output, expected)
        elif ".ark:" in output:
            faults += check_ark(output, expected)
        else:
            faults += check_mat(output, expected, int(rate), source)
    for fault in faults:
        print(fault)
    print(f"check_feature_files: {len(lines)} file(s), {len(faults)} fault(s)")
    return 1 if faults or not lines else 0


if __name__ == "__main__":
    sys.exit(main())
