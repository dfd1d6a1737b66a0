%MFCC39  39 speech features per 10 ms frame: mel cepstra, energy, deltas, accelerations.
%   FEATURE = MFCC39(WAVE, FS) computes the features of the audio samples WAVE, taken at FS hertz.
%   FEATURE is a 39 x T double matrix, one column per frame. Frames are 20 ms long and start every
%   10 ms, in whole samples (at 16000 Hz, 320 samples every 160), so T = floor((N - n) / s) + 1
%   for N samples, n per frame and a shift of s; a WAVE shorter than one frame gives 39 x 0.
%
%   Rows of each column:
%      1 ... 12   c1 ... c12, mel-frequency cepstra liftered with parameter 22
%     13          log energy of the frame, normalised over the call: 1 for the loudest frame,
%                 0.1 lower per natural-log unit below it, floored 50 dB down (about -0.15)
%     14 ... 26   deltas of rows 1 ... 13 (regression over two frames on each side)
%     27 ... 39   accelerations: deltas of rows 14 ... 26
%
%   WAVE is any real numeric array (double, single, int8 ... int64, uint8 ... uint64), read
%   column after column as one sequence. Each value is truncated toward zero and only its low
%   8 bits count: they are taken as a signed byte and become the top byte of a 16-bit sample, so
%   values -128 ... 127 are 8-bit samples that span the full range. Pass 16-bit audio X as
%   floor(double(X) / 256). FS is a rate from 100 to 10000000 Hz; only its first value counts
%   and it is truncated toward zero (16000.9 is taken as 16000).
%
%   Errors and warnings, by identifier:
%     mfcc39:badRate      FS outside 100 ... 10000000 after truncation, not finite, empty or
%                         not numeric
%     mfcc39:badWave      WAVE complex, sparse, logical, char, cell or struct, or holding NaN,
%                         Inf or values outside the signed 32-bit range
%     mfcc39:tooLong      WAVE has more than 2^31 - 1 values
%     mfcc39:outOfMemory  memory for the samples or the result could not be had
%     mfcc39:usage        a number of inputs other than two
%     mfcc39:tooManyOutputs  more than one output requested
%     mfcc39:sampleWrap   (warning) some values lie outside -128 ... 127 and wrap
%     mfcc39:silentWave   (warning) every value lies within -1 ... 1 and some are fractions:
%                         floating-point audio passed unscaled, which truncates to nearly all 0;
%                         pass it as min(max(floor(X * 128), -128), 127), or read files with
%                         mfcc39_read
%   A warning leaves the result unchanged; silence it with warning('off', ID).
%
%   Example: the features of a 16-bit WAV file, and its loudest frame
%     [x, fs] = audioread('speech.wav', 'native');   % int16 samples
%     feature = mfcc39(floor(double(x(:, 1)) / 256), fs);
%     [~, loudest] = max(feature(13, :));
%     plot(feature(1:12, loudest));
%
%   MFCC39 is a compiled module; this file holds its help. Build it with build_mfcc39.
