function [first, window, shift] = mfcc39_frames(T, fs, varargin)
%MFCC39_FRAMES  Where each of mfcc39's frames starts, and how long it is.
%   [FIRST, WINDOW, SHIFT] = MFCC39_FRAMES(T, FS) gives, for the T frames of features that
%   mfcc39 computes at FS hertz (T = size(feature, 2)), the 1 x T row FIRST of the 1-based index
%   of each frame's first sample, the samples per frame WINDOW and the samples from one frame's
%   start to the next SHIFT. Frame t covers samples FIRST(t) ... FIRST(t) + WINDOW - 1 of the wave
%   and starts (FIRST(t) - 1) / FS seconds into it.
%
%   The lengths follow from the sample period in whole 100 ns units, as in mfcc39 itself: with
%   FS truncated toward zero, period = fix(1e7 / FS), WINDOW = fix(200000 / period) and
%   SHIFT = fix(100000 / period). They are 20 ms and 10 ms only where the period divides evenly:
%   at 16000 Hz 320 and 160 samples, but at 44100 Hz (period 226) 884 and 442, so 600 s of
%   44.1 kHz audio give 59863 frames, not 59999. N samples give floor((N - WINDOW) / SHIFT) + 1
%   frames when N >= WINDOW, and none otherwise.
%
%   Errors:
%     mfcc39:badRate        FS as mfcc39 rejects it: not real numeric, empty, not finite, or
%                           outside 100 ... 10000000 after truncation (only its first value
%                           counts)
%     mfcc39:badFrameCount  T is not a whole number from 0 to the most frames that mfcc39 gives at
%                           FS (from 2^31 - 1 samples)
%     mfcc39:usage          T or FS not given
%
%   Example: label times of a recording at 44.1 kHz
%     [wave, fs] = mfcc39_read('speech.wav');
%     feature = mfcc39(wave, fs);
%     [first, window] = mfcc39_frames(size(feature, 2), fs);
%     centre = (first - 1 + window / 2) / fs;   % seconds
%
%   See also MFCC39, MFCC39_READ.

if nargin ~= 2
    error('mfcc39:usage', 'Usage: [first, window, shift] = mfcc39_frames(T, fs)');
end
% The positions are the extraction's own (private/mfcc39_rules), which mfcc39.frames in Python
% shares.
kFramesRule = 2;
[first, window, shift] = mfcc39_rules(kFramesRule, fs, T);
end

% At every rate of a table, the module's T steps from 0 to 1 exactly at WINDOW samples and from
% 1 to 2 at WINDOW + SHIFT, and on a longer wave FIRST lists T frame starts SHIFT apart, the last
% frame ending inside the wave and a further one not fitting. Rate, window and shift where the
% help states them (0: only held to the module).
%!test
%! rates = {100, 2, 1; 7919, 0, 0; 8000, 160, 80; 11025, 220, 110; 12800, 256, 128; ...
%!          16000, 320, 160; 16000.9, 320, 160; 22050, 441, 220; 32000, 641, 320; ...
%!          44100, 884, 442; 48000, 961, 480; 96000, 0, 0; 10000000, 200000, 100000};
%! for i = 1:size(rates, 1)
%!   fs = rates{i, 1};
%!   [first, window, shift] = mfcc39_frames(0, fs);
%!   assert(isequal(size(first), [1 0]) && ...
%!          (rates{i, 2} == 0 || isequal([window shift], [rates{i, 2:3}])), ...
%!          '%g Hz: window %g and shift %g', fs, window, shift);
%!   lengths = [window - 1, window, window + shift - 1, window + shift];
%!   counts = zeros(size(lengths));
%!   for k = 1:numel(lengths)
%!     counts(k) = size(mfcc39(zeros(lengths(k), 1), fs), 2);
%!   end
%!   assert(isequal(counts, [0 1 1 2]), '%g Hz: the module gives %s frames for %s samples', ...
%!          fs, mat2str(counts), mat2str(lengths));
%!   n = window + 7 * shift + floor(shift / 2);
%!   T = size(mfcc39(zeros(n, 1), fs), 2);
%!   first = mfcc39_frames(T, fs);
%!   assert(numel(first) == T && first(1) == 1 && all(diff(first) == shift) && ...
%!          first(end) + window - 1 <= n && first(end) + shift + window - 1 > n, ...
%!          '%g Hz, %d samples, T = %d: first %s', fs, n, T, mat2str(first));
%! end

% The help's example: 600 s at 44.1 kHz give 59863 frames.
%!test
%! [first, window] = mfcc39_frames(59863, 44100);
%! assert(first(end) + window - 1 <= 600 * 44100 && first(end) + 442 + window - 1 > 600 * 44100);

%!assert(isequal(mfcc39_frames(int32(3), single(8000)), [1 81 161]))

% Bad rates give mfcc39:badRate from the module and from mfcc39_frames alike.
%!test
%! badRates = {0, 99.9, -16000, 10000001, 1e300, NaN, Inf, [], 'a', 16000i, true, {16000}};
%! for i = 1:numel(badRates)
%!   for who = {'mfcc39', 'mfcc39_frames'}
%!     identifier = 'no error';
%!     try
%!       if strcmp(who{1}, 'mfcc39')
%!         mfcc39(zeros(400, 1), badRates{i});
%!       else
%!         mfcc39_frames(3, badRates{i});
%!       end
%!     catch err
%!       identifier = err.identifier;
%!     end
%!     assert(strcmp(identifier, 'mfcc39:badRate'), '%s with bad rate %d (%s) gave [%s]', ...
%!            who{1}, i, class(badRates{i}), identifier);
%!   end
%! end

%!error id=mfcc39:badFrameCount mfcc39_frames(-1, 16000)
%!error id=mfcc39:badFrameCount mfcc39_frames(1.5, 16000)
%!error id=mfcc39:badFrameCount mfcc39_frames(NaN, 16000)
%!error id=mfcc39:badFrameCount mfcc39_frames(Inf, 16000)
%!error id=mfcc39:badFrameCount mfcc39_frames([1 2], 16000)
%!error id=mfcc39:badFrameCount mfcc39_frames([], 16000)
%!error id=mfcc39:badFrameCount mfcc39_frames('3', 16000)
%!error id=mfcc39:badFrameCount mfcc39_frames(true, 16000)
%!error id=mfcc39:badFrameCount mfcc39_frames(2i, 16000)
%!error <T is 13421772: it must be a number of frames from 0 to 13421771, the most that mfcc39 gives at 16000 Hz> mfcc39_frames(13421772, 16000)
%!error <T must be a whole number of frames, 0 or more, not a char value> mfcc39_frames('3', 16000)
%!error id=mfcc39:usage mfcc39_frames()
%!error id=mfcc39:usage mfcc39_frames(3)
%!error id=mfcc39:usage mfcc39_frames(3, 16000, 1)
