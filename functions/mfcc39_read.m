function [wave, fs] = mfcc39_read(file, channel)
%MFCC39_READ  One channel of an audio file, as the 8-bit values that mfcc39 takes.
%   [WAVE, FS] = MFCC39_READ(FILE) reads the first channel of the audio file FILE, any file that
%   the host's audioread reads, and returns it as a double column WAVE of values -128 ... 127
%   with its sampling rate FS in hertz, ready for mfcc39(WAVE, FS).
%   [WAVE, FS] = MFCC39_READ(FILE, CHANNEL) reads channel CHANNEL (1 for the first).
%
%   Each sample keeps its top 8 bits, rounded down: floor(v / 2^(b - 8)) for b-bit integer PCM
%   v (8-bit data, stored unsigned as u, counts as v = u - 128), and
%   min(max(floor(x * 128), -128), 127) for floating-point data x. MATLAB and GNU Octave give the
%   same values: the file is read as double, which both scale exactly by 2^-(b - 1) for every
%   PCM depth, and converted by mfcc39_convert. A file without samples gives a 0 x 1 WAVE.
%
%   Only the top 8 bits count, so a quiet recording uses few levels (speech 40 dB below full
%   scale about 4). For such a file, read it with audioread, peak-normalise it and convert it
%   with mfcc39_convert(x / max(abs(x))).
%
%   Errors:
%     mfcc39:badFile     FILE is not a file name, or the file is missing, unreadable or not
%                        audio; the message includes the host's own
%     mfcc39:badChannel  CHANNEL is not a whole number from 1 to the file's channel count
%     mfcc39:usage       no FILE given
%
%   Example: the features of the second channel of a stereo file, and each frame's start time
%     [wave, fs] = mfcc39_read('interview.wav', 2);
%     feature = mfcc39(wave, fs);
%     first = mfcc39_frames(size(feature, 2), fs);
%     seconds = (first - 1) / fs;
%
%   See also MFCC39, MFCC39_CONVERT, MFCC39_FRAMES, AUDIOREAD.

if nargin < 1
    error('mfcc39:usage', ['Usage: [wave, fs] = mfcc39_read(file)\n' ...
          '       [wave, fs] = mfcc39_read(file, channel)']);
end
if nargin < 2
    channel = 1;
end
if isa(file, 'string') && isscalar(file)
    file = char(file);
end
if ~ischar(file) || isempty(file) || size(file, 1) ~= 1
    error('mfcc39:badFile', 'mfcc39_read: FILE must be a file name, given as text');
end
% One open of the file: the read itself gives the channel count and the host's error for what is
% not audio; only a file without samples, whose shape hosts may give as they like, asks its header.
try
    [samples, fs] = audioread(file);
    channels = size(samples, 2);
    if isempty(samples)
        info = audioinfo(file);
        channels = info.NumChannels;
    end
catch err
    error('mfcc39:badFile', 'mfcc39_read: cannot read ''%s'': %s', file, err.message);
end
if ~isnumeric(channel) || ~isreal(channel) || ~isscalar(channel) || channel ~= fix(channel) ...
   || channel < 1 || channel > channels
    error('mfcc39:badChannel', ...
          'mfcc39_read: CHANNEL must be a whole number from 1 to %d, the channels of ''%s''', ...
          channels, file);
end
if isempty(samples)
    wave = zeros(0, 1);
elseif channels == 1
    wave = mfcc39_convert(samples);  % no copy of the column
else
    wave = mfcc39_convert(samples(:, channel));
end
end

% A stereo 16-bit file that the host writes from known integers: each channel is their top byte,
% rounded down. (tests/functions holds every depth and format against files another program made.)
%!test
%! v = int16([-32768 -257 -256 -1 0 255 256 32767; 32767 12345 -12345 1 -1 -255 511 -32768])';
%! file = [tempname() '.wav'];
%! cleanup = onCleanup(@() delete(file));
%! audiowrite(file, v, 8000);
%! [left, fs] = mfcc39_read(file);
%! right = mfcc39_read(file, 2);
%! assert(fs == 8000 && isa(left, 'double') && isequal(size(left), [8 1]));
%! assert(isequal([left, right], floor(double(v) / 256)));

%!error id=mfcc39:badFile mfcc39_read(fullfile(tempdir(), 'no such file.wav'))
%!error id=mfcc39:badFile mfcc39_read(42)
%!error id=mfcc39:usage mfcc39_read()

% Not audio, and a channel the file does not have.
%!test
%! text = [tempname() '.wav'];
%! stereo = [tempname() '.wav'];
%! cleanup = onCleanup(@() delete(text, stereo));
%! fid = fopen(text, 'w');
%! fprintf(fid, 'not audio\n');
%! fclose(fid);
%! audiowrite(stereo, zeros(400, 2), 16000);
%! for call = {{text}, {stereo, 3}, {stereo, 0}, {stereo, 1.5}}
%!   identifier = 'no error';
%!   try
%!     mfcc39_read(call{1}{:});
%!   catch err
%!     identifier = err.identifier;
%!   end
%!   expected = 'mfcc39:badChannel';
%!   if numel(call{1}) == 1
%!     expected = 'mfcc39:badFile';
%!   end
%!   assert(strcmp(identifier, expected), 'mfcc39_read with %d argument(s) gave [%s], not %s', ...
%!          numel(call{1}), identifier, expected);
%! end
