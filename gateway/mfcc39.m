%MFCC39  39 speech features per frame: mel cepstra, energy, deltas, accelerations.
%   FEATURE = MFCC39(WAVE, FS) computes the features of the audio samples WAVE, taken at FS hertz.
%   FEATURE is a 39 x T double matrix, one column per frame of about 20 ms, the frames about
%   10 ms apart; a WAVE shorter than one frame gives 39 x 0.
%
%   Files are read with mfcc39_read, audio in memory converted with mfcc39_convert:
%     [wave, fs] = mfcc39_read('speech.wav');        % first channel, values -128 ... 127
%     feature = mfcc39(wave, fs);
%
%   Rows of each column:
%      1 ... 12   c1 ... c12, mel-frequency cepstra liftered with parameter 22
%     13          log energy of the frame, normalised over the call: 1 for the loudest frame,
%                 0.1 lower per natural-log unit below it, floored 50 dB down (about -0.15)
%     14 ... 26   deltas of rows 1 ... 13 (regression over two frames on each side)
%     27 ... 39   accelerations: deltas of rows 14 ... 26
%
%   Frames: with FS truncated toward zero and each division truncated, the sample period is
%   period = fix(1e7 / FS) units of 100 ns, a frame n = fix(200000 / period) samples and the
%   shift from one frame to the next s = fix(100000 / period) samples. N samples give
%   T = floor((N - n) / s) + 1 frames when N >= n. At 16000 Hz n = 320 and s = 160, but at
%   44100 Hz n = 884 and s = 442 (10.02 ms), so 600 s give T = 59863, not 59999.
%   mfcc39_frames(T, FS) gives the first sample of each frame: frame t starts
%   (first(t) - 1) / FS seconds in.
%
%   WAVE is any real numeric array (double, single, int8 ... int64, uint8 ... uint64), read
%   column after column as one sequence. Each value is truncated toward zero and only its low
%   8 bits count: they are taken as a signed byte and become the top byte of a 16-bit sample, so
%   values -128 ... 127 are 8-bit samples that span the full range and other values wrap. Only
%   the top 8 bits of each recorded sample therefore reach the features, and a quiet recording
%   uses few levels (speech 40 dB below full scale about 4): peak-normalise it first. The
%   cepstra do not depend on the gain except through that rounding and the floor of 1 on each
%   channel before its logarithm; the energy is normalised per call.
%   In memory, by class (mfcc39_convert does each):
%     double, single in -1 ... 1   min(max(floor(X * 128), -128), 127)
%     int8                         double(X)
%     uint8 (8-bit WAV)            double(X) - 128
%     int16                        floor(double(X) / 256)
%     24-bit in int32 at 24-bit scale (Octave's native read)
%                                  floor(double(X) / 65536), or mfcc39_convert(X, 24)
%     int32 at full scale          floor(double(X) / 2^24)
%   FS is a rate from 100 to 10000000 Hz; only its first value counts and it is truncated toward
%   zero (16000.9 is taken as 16000).
%
%   Errors and warnings, by identifier:
%     mfcc39:usage          other than two inputs
%     mfcc39:tooManyOutputs more than one output requested
%     mfcc39:badRate        FS outside 100 ... 10000000 after truncation, not finite, empty or
%                           not numeric
%     mfcc39:badWave        WAVE complex, sparse, logical, char, cell or struct, or holding NaN,
%                           Inf or values outside the signed 32-bit range
%     mfcc39:tooLong        WAVE has more than 2^31 - 1 values
%     mfcc39:outOfMemory    memory for the samples or the result could not be had
%     mfcc39:sampleWrap     (warning) some values lie outside -128 ... 127 and wrap
%     mfcc39:silentWave     (warning) every value lies within -1 ... 1 and some are not whole
%                           numbers: floating-point audio passed unconverted, nearly all zeros
%   A warning leaves the result unchanged; silence it by its identifier, for example
%   warning('off', 'mfcc39:sampleWrap').
%
%   Example: the features of a recording, its loudest frame, and when that frame starts
%     [wave, fs] = mfcc39_read('speech.wav');
%     feature = mfcc39(wave, fs);
%     [~, loudest] = max(feature(13, :));
%     plot(feature(1:12, loudest));
%     first = mfcc39_frames(size(feature, 2), fs);
%     seconds = (first(loudest) - 1) / fs
%
%   MFCC39 is a compiled module; this file holds its help. Build it with build_mfcc39.
%
%   See also MFCC39_READ, MFCC39_CONVERT, MFCC39_FRAMES.
