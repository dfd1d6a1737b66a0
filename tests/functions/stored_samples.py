"""Writes the samples stored in a WAV file as little-endian float64, frame after frame, read
by scipy's own WAV reader: the values a test of another reader must expect.

    stored_samples.py WAVFILE RAWFILE
"""
import sys

import numpy
import scipy.io.wavfile

_, samples = scipy.io.wavfile.read(sys.argv[1])
numpy.asarray(samples, dtype="<f8").tofile(sys.argv[2])
