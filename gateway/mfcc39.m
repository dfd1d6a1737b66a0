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
%     mfcc39:silentWave     (warning) every value lies within -1 ... 1 and some are fractions:
%                           floating-point audio passed unscaled, which truncates to nearly
%                           all 0; pass it as min(max(floor(X * 128), -128), 127), or read
%                           files with mfcc39_read
%     mfcc39:quietAudio     (warning) the largest value is 12 of 128 or less (below -20 dBFS,
%                           not silence): few of the 256 levels are used, and the features
%                           describe mostly the rounding; read files with
%                           mfcc39_read(file, 'normalise', 'peak')
%   A warning leaves the result unchanged; silence it with warning('off', ID).
%
%   Example: the features of a recording, its loudest frame, and when that frame starts
%     [wave, fs] = mfcc39_read('speech.wav');
%     feature = mfcc39(wave, fs);
%     [~, loudest] = max(feature(13, :));
%     plot(feature(1:12, loudest));
%     first = mfcc39_frames(size(feature, 2), fs);
%     seconds = (first(loudest) - 1) / fs
%
%   MFCC39 is a compiled module; this file holds its help. Build it with build_mfcc39, or in
%   Octave install it as a package: pkg install mfcc39-X.Y.Z.tar.gz, then pkg load mfcc39.
%
%   See also MFCC39_READ, MFCC39_CONVERT, MFCC39_FRAMES.

% The tests of the module that Octave's test and pkg test run. Each test wave is made of
% deterministic values spread over -128 ... 127.
%!function w = testWave(n, seed)
%!  k = (0:n-1) + seed;
%!  w = mod(k * 7919 + floor(k .^ 1.5), 256) - 128;
%!endfunction

% Silence, worked out from the definition: every channel is floored at 1 before its logarithm,
% so every cepstrum is 0; every frame is the loudest, so the energy is 1; the deltas are 0.
%!test
%! f = mfcc39(zeros(1, 1600), 16000);
%! expected = zeros(39, 9);
%! expected(13, :) = 1;
%! assert(isequal(f, expected));

% The result's size and class: samples at 16 kHz, and the size they give.
%!test
%! cases = {16000, [39 99]; 319, [39 0]; 320, [39 1]; 0, [39 0]};
%! for i = 1:size(cases, 1)
%!   f = mfcc39(testWave(cases{i, 1}, 2), 16000);
%!   assert(isequal(size(f), cases{i, 2}) && isa(f, 'double') && isreal(f), ...
%!          '%d samples at 16 kHz gave a %s %s', cases{i, 1}, mat2str(size(f)), class(f));
%! end

% Only the first value of fs counts, truncated toward zero; with no output requested, output 1
% is still set, as ans.
%!test
%! w = testWave(16000, 3);
%! f = mfcc39(w, 16000);
%! assert(isequal(mfcc39(w, 16000.9), f));
%! assert(isequal(mfcc39(w, [16000 8000]), f));
%! mfcc39(w, 16000);
%! assert(isequal(ans, f));

% A matrix is read column after column, as one sequence.
%!test
%! m = reshape(testWave(1600, 4), 40, 40);
%! assert(isequal(mfcc39(m, 16000), mfcc39(m(:)', 16000)));
%! m = [-100 3 120 -128; 90 -70 5 60];
%! assert(isequal(mfcc39(m, 100), mfcc39([-100 90 3 -70 120 5 -128 60], 100)));
%! assert(~isequal(mfcc39(m, 100), mfcc39([-100 3 120 -128 90 -70 5 60], 100)));

% Fractions are truncated toward zero: 2.9 is 2 and -2.9 is -2.
%!test
%! w = testWave(16000, 5);
%! fraction = 0.9 * sign(w);
%! assert(isequal(mfcc39(w + fraction, 16000), mfcc39(w, 16000)));
%! assert(isequal(mfcc39(single(w + fraction), 16000), mfcc39(w, 16000)));

% Every numeric class is read by its own type and gives what the same values as doubles give
% (the unsigned ones reach 128, which wraps).
%!test
%! state = warning('off', 'mfcc39:sampleWrap');
%! cleanup = onCleanup(@() warning(state));
%! w = testWave(8000, 6);
%! classes = {'int8', 'int16', 'int32', 'int64', 'single', 'double', ...
%!            'uint8', 'uint16', 'uint32', 'uint64'};
%! for i = 1:numel(classes)
%!   values = w;
%!   if classes{i}(1) == 'u'
%!     values = abs(w);
%!   end
%!   assert(isequal(mfcc39(cast(values, classes{i}), 8000), mfcc39(values, 8000)), ...
%!          'a %s wave gave another result than its values as double', classes{i});
%! end

% Values beyond -128 ... 127 wrap, floating-point audio passed unconverted is nearly all zeros,
% and a quiet wave is mostly rounding: each with a warning (test_mfcc39 checks their texts, silencing and results).
%!warning id=mfcc39:sampleWrap mfcc39(testWave(8000, 7) + 256, 8000);
%!warning id=mfcc39:silentWave mfcc39(sin((1:8000) * 0.05) * 0.9, 8000);
%!warning id=mfcc39:quietAudio mfcc39(fix(testWave(8000, 7) / 20), 8000);

% A bad rate and a bad wave give their identifiers, the rate's message naming the range
% (tests/support/bad_inputs.txt holds the full table, which the project's own tests run).
%!error <100 to 10000000 Hz> mfcc39(testWave(1600, 8), 99.99)
%!error id=mfcc39:badRate mfcc39(testWave(1600, 8), NaN)
%!error id=mfcc39:badWave mfcc39([testWave(700, 8), NaN], 16000)
%!error id=mfcc39:badWave mfcc39(complex(testWave(1600, 8), 1), 16000)
