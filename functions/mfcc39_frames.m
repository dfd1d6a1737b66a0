function [first, window, shift] = mfcc39_frames(T, fs)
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
%     mfcc39:badFrameCount  T is not a whole number of at least 0
%
%   Example: label times of a recording at 44.1 kHz
%     [wave, fs] = mfcc39_read('speech.wav');
%     feature = mfcc39(wave, fs);
%     [first, window] = mfcc39_frames(size(feature, 2), fs);
%     centre = (first - 1 + window / 2) / fs;   % seconds
%
%   See also MFCC39, MFCC39_READ.

% The module's range of rates, in hertz.
minRate = 100;
maxRate = 10000000;
% The frame geometry's durations in 100 ns units: the sample period's unit per second, the
% window (20 ms) and the shift (10 ms).
unitsPerSecond = 1e7;
windowUnits = 200000;
shiftUnits = 100000;

if nargin ~= 2
    error('mfcc39:usage', 'Usage: [first, window, shift] = mfcc39_frames(T, fs)');
end
if ~isnumeric(fs) || ~isreal(fs) || issparse(fs) || isempty(fs)
    error('mfcc39:badRate', ...
          'mfcc39_frames: fs must be a real, full numeric sampling rate from %d to %d Hz', ...
          minRate, maxRate);
end
rate = fix(double(fs(1)));
if ~isfinite(rate) || rate < minRate || rate > maxRate
    error('mfcc39:badRate', ['mfcc39_frames: fs is %g: it must be a sampling rate from ' ...
          '%d to %d Hz, truncated toward zero'], double(fs(1)), minRate, maxRate);
end
if ~isnumeric(T) || ~isreal(T) || ~isscalar(T) || ~isfinite(T) || T ~= fix(T) || T < 0
    error('mfcc39:badFrameCount', 'mfcc39_frames: T must be a whole number of frames, 0 or more');
end
period = fix(unitsPerSecond / rate);
window = fix(windowUnits / period);
shift = fix(shiftUnits / period);
first = (0:double(T) - 1) * shift + 1;
end
