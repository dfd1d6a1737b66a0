"""Every format the engine decodes, in files that sox (or, for Opus, MP3 and RF64, soundfile) makes
from integers and floats the test chose, gives exactly the bits of mfcc39_read + mfcc39 in
Octave: the command's npy against Octave's features written as float32."""

import os
import subprocess

import numpy
import pytest
import soundfile

from engine_files import run, spread_ints

RATE = 16000
COUNT = 24000  # 1.5 s: a few dozen frames

# The integers and floats every file is made from: two channels, full range and a quieter one.
LEFT = spread_ints(COUNT, seed=3)
RIGHT = spread_ints(COUNT, seed=5) // 9
FLOATS = numpy.stack([LEFT, RIGHT], axis=1) / 32768.0

# name, and the sox output options (or None: written by soundfile with these format, subtype)
SOX_FILES = [
    ("pcm8_wav.wav", ["-e", "unsigned-integer", "-b", "8"]),
    ("pcm16_wav.wav", ["-e", "signed-integer", "-b", "16"]),
    ("pcm24_wav.wav", ["-e", "signed-integer", "-b", "24"]),
    ("pcm32_wav.wav", ["-e", "signed-integer", "-b", "32"]),
    ("float32_wav.wav", ["-e", "floating-point", "-b", "32"]),
    ("float64_wav.wav", ["-e", "floating-point", "-b", "64"]),
    ("alaw_wav.wav", ["-e", "a-law"]),
    ("mulaw_wav.wav", ["-e", "u-law"]),
    ("pcm16_w64.w64", ["-e", "signed-integer", "-b", "16"]),
    ("pcm16_aiff.aiff", ["-e", "signed-integer", "-b", "16"]),
    ("pcm24_aiff.aiff", ["-e", "signed-integer", "-b", "24"]),
    ("pcm16_caf.caf", ["-e", "signed-integer", "-b", "16"]),
    ("pcm16_flac.flac", ["-b", "16"]),
    ("pcm24_flac.flac", ["-b", "24"]),
    ("vorbis_ogg.ogg", ["-C", "3"]),
    ("pcm16_sph.sph", ["-t", "sph", "-e", "signed-integer", "-b", "16"]),
]
SOUNDFILE_FILES = [
    ("extensible_wav.wav", "WAVEX", "PCM_24"),
    ("float_rf64.rf64", "RF64", "FLOAT"),
    ("pcm16_rf64.rf64", "RF64", "PCM_16"),
    ("opus_opus.opus", "OGG", "OPUS"),
    ("mpeg_mp3.mp3", "MP3", "MPEG_LAYER_III"),
]


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("formats")
    raw = folder / "source.raw"
    numpy.stack([LEFT, RIGHT], axis=1).astype("<i2").tofile(raw)
    made = folder / "in"
    made.mkdir()
    for name, options in SOX_FILES:
        subprocess.run([os.environ["MFCC39_SOX"], "-t", "raw", "-r", str(RATE), "-e",
                        "signed-integer", "-b", "16", "-c", "2", "-L", raw, *options,
                        made / name], check=True)
    for name, kind, subtype in SOUNDFILE_FILES:
        soundfile.write(made / name, FLOATS, RATE, subtype=subtype, format=kind)
    # The format is told by the contents, not the name.
    (made / "flac_named.wav").write_bytes((made / "pcm16_flac.flac").read_bytes())
    return made


def octave_features(files, names, channel, normalise, folder):
    """Octave's features of each file, through mfcc39_read and the module (or, for the peak
    normalisation, audioread, the division and mfcc39_convert), written as float32. mfcc39_read
    is told that Octave's own reader takes every one of these formats, so that it reads them with
    audioread, not through the command under test."""
    lines = [f"addpath('{os.environ['MFCC39_FUNCTIONS_DIR']}');"]
    for name in names:
        source = str(files / name).replace("'", "''")
        target = str(folder / (name + ".f32")).replace("'", "''")
        if normalise == "peak":
            read = (f"x = audioread('{source}')(:, {channel}); "
                    f"wave = mfcc39_convert(x / max(abs(x))); fs = {RATE};")
        else:
            read = f"[wave, fs] = mfcc39_read('{source}', {channel});"
        lines.append(f"{read} f = mfcc39(wave, fs); id = fopen('{target}', 'w'); "
                     f"fwrite(id, f, 'single'); fclose(id);")
    script = folder / "read_all.m"
    script.write_text("\n".join(lines) + "\n")
    own = ",".join(sorted({os.path.splitext(name)[1][1:] for name in names}))
    subprocess.run([os.environ["MFCC39_OCTAVE"], "--no-gui", "--no-history", "--norc",
                    script], check=True, timeout=600,
                   env=dict(os.environ, MFCC39_HOST_FORMATS=own))
    return {name: (folder / (name + ".f32")).read_bytes() for name in names}


@pytest.mark.parametrize("channel, normalise", [(1, "none"), (2, "none"), (2, "peak")])
def test_every_format_gives_octaves_bits(files, tmp_path, channel, normalise):
    names = sorted(p.name for p in files.iterdir())
    assert len(names) == len(SOX_FILES) + len(SOUNDFILE_FILES) + 1
    result = run(["corpus", files, tmp_path / "out", "--format", "npy", "--channel",
                  str(channel), "--normalise", normalise, "--quiet"])
    assert result.returncode == 0, result.stderr
    reference = octave_features(files, names, channel, normalise, tmp_path)
    differ = []
    for name in names:
        features = numpy.load(tmp_path / "out" / (os.path.splitext(name)[0] + ".npy"))
        assert features.shape[0] > 100
        if numpy.ascontiguousarray(features, "<f4").tobytes() != reference[name]:
            differ.append(name)
    assert differ == [], f"the engine's features differ from Octave's for {differ}"


def test_truncated_files_are_read_to_their_end(files, tmp_path):
    # Cut to 60 %: PCM in WAV and AIFF gives Octave's bits; FLAC and MP3, which Octave pads with
    # zeros to the length their header declares, are read to their real end, and the report says
    # how far that was.
    cut = tmp_path / "cut"
    cut.mkdir()
    for name in ["pcm16_wav.wav", "pcm16_aiff.aiff", "pcm16_flac.flac", "mpeg_mp3.mp3"]:
        data = (files / name).read_bytes()
        (cut / name).write_bytes(data[:len(data) * 6 // 10])
    result = run(["corpus", cut, tmp_path / "out", "--format", "npy", "--quiet"])
    assert result.returncode == 0, result.stderr
    rows = {os.path.basename(row.split("\t")[0]): row.split("\t")
            for row in (tmp_path / "out" / "mfcc39_corpus.tsv").read_text().splitlines()[1:]}
    same = ["pcm16_wav.wav", "pcm16_aiff.aiff"]
    reference = octave_features(cut, same, 1, "none", tmp_path)
    for name, row in rows.items():
        assert row[3] == "ok" and row[5].startswith("truncated: "), row
        assert row[5].endswith("read to its end")
        features = numpy.load(tmp_path / "out" / (os.path.splitext(name)[0] + ".npy"))
        if name in same:
            assert numpy.ascontiguousarray(features, "<f4").tobytes() == reference[name], name
        else:
            assert f"of the {COUNT} samples its header declares" in row[5], row
            assert float(row[7]) < 0.7 * COUNT / RATE
