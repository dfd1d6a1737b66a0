function wave = mfcc39_convert(x, bits, varargin)
%MFCC39_CONVERT  Audio samples in memory to the 8-bit values that mfcc39 takes.
%   WAVE = MFCC39_CONVERT(X) converts the audio X by its class:
%     double, single  floating-point audio in -1 ... 1 (as audioread returns by default):
%                     min(max(floor(X * 128), -128), 127), so values beyond -1 ... 1 clip
%     int8, int16, int32
%                     signed integer samples of the class's full width b:
%                     floor(double(X) / 2^(b - 8)), the top 8 bits of each sample
%     uint8, uint16, uint32
%                     unsigned samples offset by 2^(b - 1), as 8-bit WAV data is stored:
%                     floor((double(X) - 2^(b - 1)) / 2^(b - 8))
%   WAVE = MFCC39_CONVERT(X, BITS) takes X as whole-number samples of depth BITS held in any
%   real numeric class: signed for every class but the unsigned ones, which stay offset by
%   2^(BITS - 1). Use it for integer samples narrower than their class, such as 24-bit audio in
%   int32 at 24-bit scale (Octave's audioread(file, 'native') of a 24-bit file), or int16 values
%   already turned into double.
%
%   WAVE is a double array of X's size whose values lie in -128 ... 127, ready for
%   mfcc39(WAVE, FS). Only the top 8 bits of each sample count, so a quiet recording uses few
%   levels (speech 40 dB below full scale about 4): peak-normalise such audio before converting.
%   Files are best read with mfcc39_read, which applies this same rule.
%
%   Errors:
%     mfcc39:badAudio  X is not a real numeric array (complex, logical, char, cell, ...), is of
%                      class int64 or uint64 without BITS, holds NaN, or, with BITS, holds
%                      values that are not whole numbers of that depth
%     mfcc39:badBits   BITS is not a whole number from 1 to 32
%     mfcc39:usage     no X given
%   Warning: mfcc39:narrowSamples when X is int32 without BITS and every value lies within
%   -2^23 ... 2^23 (as Octave's audioread(file, 'native') gives a 24-bit file): its top 8 bits are
%   then nearly all 0; give mfcc39_convert(x, 24). The result is as without the warning.
%
%   Example: 16-bit samples, then floating-point audio of the same file
%     [x, fs] = audioread('speech.wav', 'native');  % int16 for a 16-bit file
%     feature = mfcc39(mfcc39_convert(x(:, 1)), fs);
%     y = audioread('speech.wav');                  % double in -1 ... 1
%     isequal(mfcc39_convert(y(:, 1)), mfcc39_convert(x(:, 1)))   % true
%
%   See also MFCC39_READ, MFCC39.

if nargin < 1 || nargin > 2
    error('mfcc39:usage', ['Usage: wave = mfcc39_convert(x)\n' ...
          '       wave = mfcc39_convert(x, bits)']);
end
% The rule is the extraction's own (private/mfcc39_rules), which mfcc39.convert in Python shares.
kConvertRule = 1;
if nargin < 2
    wave = mfcc39_rules(kConvertRule, x);
else
    wave = mfcc39_rules(kConvertRule, x, bits);
end
wave = reshape(wave, size(x));
end

% Each case's expected values are worked out by hand from the top byte of the integers, or from
% the clipped float: samples, bits ([] for none), expected.
%!test
%! cases = {
%!   int8([-128 -1 0 1 127]), [], [-128 -1 0 1 127]
%!   uint8([0 1 127 128 129 255]), [], [-128 -127 -1 0 1 127]
%!   int16([-32768 -257 -256 -255 -1 0 255 256 32767]), [], [-128 -2 -1 -1 -1 0 0 1 127]
%!   uint16([0 32767 32768 33023 33024 65535]), [], [-128 -1 0 0 1 127]
%!   int32([-2^31 -2^24-1 -2^24 -1 0 2^24-1 2^24 2^31-1]), [], [-128 -2 -1 -1 0 0 1 127]
%!   uint32([0 2^31-1 2^31 2^31+2^24 2^32-1]), [], [-128 -1 0 1 127]
%!   % 24-bit samples in int32 at 24-bit scale, as Octave's native read gives them
%!   int32([-2^23 -65537 -65536 -1 0 65535 65536 2^23-1]), 24, [-128 -2 -1 -1 0 0 1 127]
%!   [-32768 -257 -1 0 256 32767], 16, [-128 -2 -1 0 1 127]
%!   uint16([0 2047 2048 2064 4095]), 12, [-128 -1 0 1 127]
%!   int64([-2^31 2^31-1]), 32, [-128 127]
%!   [-1 -1+2^-20 -0.5 -2^-30 0 2^-30 0.5 1-2^-7 1-2^-20 1], [], ...
%!       [-128 -128 -64 -1 0 0 64 127 127 127]
%!   % beyond -1 ... 1 the values clip
%!   [-Inf -1e10 -1.5 1.5 1e10 Inf], [], [-128 -128 -128 127 127 127]
%!   [0.5 -0.5; 2 -realmax], [], [64 -64; 127 -128]
%!   single([-1 -0.0078125 0.0078125 0.99]), [], [-128 -1 1 126]
%!   zeros(0, 1), [], zeros(0, 1)
%! };
%! for i = 1:size(cases, 1)
%!   [x, bits, expected] = cases{i, :};
%!   if isempty(bits)
%!     wave = mfcc39_convert(x);
%!   else
%!     wave = mfcc39_convert(x, bits);
%!   end
%!   assert(isa(wave, 'double') && isequal(wave, expected), ...
%!          '%s %s with bits %s gave %s %s, not %s', class(x), mat2str(x), mat2str(bits), ...
%!          class(wave), mat2str(wave), mat2str(expected));
%! end

% A matrix keeps its shape, column for column.
%!assert(isequal(mfcc39_convert(int16([256 -256; 512 32767; -32768 0])), [1 -1; 2 127; -128 0]))

%!error id=mfcc39:usage mfcc39_convert()
%!error id=mfcc39:usage mfcc39_convert(1, 8, 3)
%!error id=mfcc39:badAudio mfcc39_convert([0.5 NaN])
%!error id=mfcc39:badAudio mfcc39_convert(single(NaN))
%!error id=mfcc39:badAudio mfcc39_convert([Inf NaN -Inf])
%!error id=mfcc39:badAudio mfcc39_convert(int64(1))
%!error id=mfcc39:badAudio mfcc39_convert(uint64(1))
%!error id=mfcc39:badAudio mfcc39_convert(true)
%!error id=mfcc39:badAudio mfcc39_convert('abc')
%!error id=mfcc39:badAudio mfcc39_convert([0.5 1i])
%!error id=mfcc39:badAudio mfcc39_convert({0.5})
%!error id=mfcc39:badAudio mfcc39_convert(sparse([0.5 0]))
%!error id=mfcc39:badAudio mfcc39_convert([0 0.5], 16)
%!error id=mfcc39:badAudio mfcc39_convert([0 32768], 16)
%!error id=mfcc39:badAudio mfcc39_convert([-32769 0], 16)
%!error id=mfcc39:badAudio mfcc39_convert(int32(2^23), 24)
%!error id=mfcc39:badAudio mfcc39_convert(uint16(4096), 12)
%!error id=mfcc39:badAudio mfcc39_convert([0 NaN], 16)
%!error id=mfcc39:badBits mfcc39_convert(int16(1), 0)
%!error id=mfcc39:badBits mfcc39_convert(int16(1), 33)
%!error id=mfcc39:badBits mfcc39_convert(int16(1), 15.5)
%!error id=mfcc39:badBits mfcc39_convert(int16(1), [16 16])
%!error id=mfcc39:badBits mfcc39_convert(int16(1), '16')
%!error id=mfcc39:badBits mfcc39_convert(int16(1), NaN)
