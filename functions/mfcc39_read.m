function [wave, fs] = mfcc39_read(file, varargin)
%MFCC39_READ  One channel of an audio file, as the 8-bit values that mfcc39 takes.
%   [WAVE, FS] = MFCC39_READ(FILE) reads the first channel of the audio file FILE and returns it
%   as a double column WAVE of values -128 ... 127 with its sampling rate FS in hertz, ready for
%   mfcc39(WAVE, FS).
%   [WAVE, FS] = MFCC39_READ(FILE, CHANNEL) reads channel CHANNEL (1 for the first).
%   [WAVE, FS] = MFCC39_READ(FILE, 'mean') reads the mean of every channel, for corpora of mono
%   and stereo files alike: at each instant, each channel's sample as floating point (b-bit PCM
%   v as v / 2^(b - 1)), added in the channels' order in double and divided by their count,
%   before the rule below (and before the division of 'normalise', 'peak'). A mono file's mean
%   is its channel.
%   [WAVE, FS] = MFCC39_READ(FILE, CHANNEL, 'normalise', 'peak') first scales the channel so
%   that its largest sample reaches full scale ('none', the default, keeps it as it is);
%   MFCC39_READ(FILE, 'normalise', 'peak') does so for the first channel.
%
%   Each sample keeps its top 8 bits, rounded down: floor(v / 2^(b - 8)) for b-bit integer PCM
%   v (8-bit data, stored unsigned as u, counts as v = u - 128), and
%   min(max(floor(x * 128), -128), 127) for floating-point data x.
%
%   The file is decoded by the engine that the command mfcc39 runs (WAV, W64, RF64, AIFF, CAF,
%   FLAC, Ogg Vorbis and Opus, MP3, NIST SPHERE and the rest of libsndfile's formats, told by
%   their contents), so that every host, Python's mfcc39.read and the command give the same
%   bits. Where there is no command (see the README: CMake and the Octave package build it), or
%   for a format only this host reads (MATLAB's m4a and mp4), the host's audioread reads it,
%   and mfcc39_convert applies the same rule. A file whose size proves it shorter than its header
%   declares is read to its end, with the warning mfcc39:truncatedFile. A file without samples
%   gives a 0 x 1 WAVE.
%
%   Only the top 8 bits count, so a quiet recording uses few levels (speech 40 dB below full
%   scale about 4): 'normalise', 'peak' brings its peak to full scale.
%
%   Errors:
%     mfcc39:badFile     FILE is not a file name, or the file is missing, unreadable, not audio
%                        or holds NaN; the message names the file and the cause
%     mfcc39:badChannel  CHANNEL is not 'mean' or a whole number from 1 to the file's channel
%                        count
%     mfcc39:readFailed  a read of the file failed (a disk or network error), never taken for
%                        the file's end
%     mfcc39:corruptAudio  the file's stream is damaged; the message says where
%     mfcc39:badOption   an unknown option or value
%     mfcc39:usage       no FILE given, or too many inputs
%     mfcc39:stopped, mfcc39:commandFailed
%                        the command that decodes the file was stopped by a signal, or ended
%                        without the account of its run
%
%   Warning: mfcc39:truncatedFile, when the file is shorter than its header declares; the
%   message says how much of it was read.
%
%   Example: the features of the second channel of a stereo file, and each frame's start time
%     [wave, fs] = mfcc39_read('interview.wav', 2);
%     feature = mfcc39(wave, fs);
%     first = mfcc39_frames(size(feature, 2), fs);
%     seconds = (first - 1) / fs;
%
%   See also MFCC39, MFCC39_CONVERT, MFCC39_FRAMES, AUDIOREAD.

if nargin < 1 || nargin > 4
    error('mfcc39:usage', ['Usage: [wave, fs] = mfcc39_read(file)\n' ...
          '       [wave, fs] = mfcc39_read(file, channel)\n' ...
          '       [wave, fs] = mfcc39_read(file, channel, ''normalise'', ''none'' or ''peak'')\n' ...
          '       [wave, fs] = mfcc39_read(file, ''normalise'', ''none'' or ''peak'')']);
end
% The channel, when given, comes before the option: an odd count of arguments after FILE.
channel = 1;
options = varargin;
if mod(numel(varargin), 2) == 1
    channel = varargin{1};
    options = varargin(2:end);
end
normalise = 'none';
if ~isempty(options) || (ischar(channel) && strcmpi(channel, 'normalise'))
    if isempty(options) || ~ischar(options{1}) || ~strcmpi(options{1}, 'normalise') || ...
       ~ischar(options{2}) || ~any(strcmpi(options{2}, {'none', 'peak'}))
        error('mfcc39:badOption', ['mfcc39_read: the option is ''normalise'', ''none'' or ' ...
              '''peak''']);
    end
    normalise = lower(options{2});
end
if isa(file, 'string') && isscalar(file)
    file = char(file);
end
if ~ischar(file) || isempty(file) || size(file, 1) ~= 1 || any(file == char(0))
    error('mfcc39:badFile', 'mfcc39_read: FILE must be a file name, given as text without NUL');
end
if isa(channel, 'string') && isscalar(channel)
    channel = char(channel);
end
meanOfChannels = ischar(channel) && strcmp(channel, 'mean');
if ~meanOfChannels && (~isnumeric(channel) || ~isreal(channel) || ~isscalar(channel) || ...
             channel ~= fix(channel) || channel < 1)
    error('mfcc39:badChannel', ['mfcc39_read: CHANNEL must be ''mean'' or a whole number ' ...
          'from 1 to the channels of ''%s'''], file);
end

command = engine_command();
if ~isempty(command) && ~isHostFormat(file)
    [wave, fs] = readByEngine(command, file, channel, normalise);
else
    [wave, fs] = read_by_host(file, channel, normalise);
end
end

function yes = isHostFormat(file)
% Whether only this host reads the file's format.
[~, ~, extension] = fileparts(file);
yes = any(strcmpi(extension(2:min(end, numel(extension))), host_formats()));
end

function [wave, fs] = readByEngine(command, file, channel, normalise)
% The channel through the engine: its 8-bit samples in a MAT-file that the command writes.
samples = [tempname() '.mat'];
cleanup = onCleanup(@() remove_if_there(samples));
if ~ischar(channel)
    channel = sprintf('%d', channel);
end
records = run_command(command, {'samples', '--channel', channel, '--normalise', normalise, ...
                                ['--output=' samples]}, {file}, 'mfcc39_read');
read = records{end};
if strcmp(read.status, 'failed')
    error(read.identifier, 'mfcc39_read: %s', read.message);
end
if ~isempty(read.message)  % a file read whole has no note; one cut short is read to its end
    warning('mfcc39:truncatedFile', 'mfcc39_read: %s: %s', file, read.message);
end
saved = load(samples);
wave = double(reshape(saved.wave, [], 1));
fs = read.fs;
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
%! loud = mfcc39_read(file, 1, 'normalise', 'peak');
%! assert(isequal(mfcc39_read(file, 'normalise', 'peak'), loud));  % the first channel
%! assert(isequal(loud, left));  % the peak is at full scale already
%! % The mean: (left + right) / 2 in units of 2^8, rounded down, worked out by hand.
%! assert(isequal(mfcc39_read(file, 'mean'), [-1; 23; -25; 0; -1; 0; 1; -1]));

%!error id=mfcc39:badFile mfcc39_read(fullfile(tempdir(), 'no such file.wav'))
%!error id=mfcc39:badFile mfcc39_read(42)
%!error id=mfcc39:badFile mfcc39_read(['a.wav' char(0) 'b'])
%!error id=mfcc39:usage mfcc39_read()
%!error id=mfcc39:usage mfcc39_read('a.wav', 1, 'normalise', 'peak', 2)
%!error id=mfcc39:badOption mfcc39_read('a.wav', 1, 'normalise')
%!error id=mfcc39:badOption mfcc39_read('a.wav', 'normalise')
%!error id=mfcc39:badOption mfcc39_read('a.wav', 1, 'normalise', 'loud')

% Not audio, and a channel the file does not have.
%!test
%! text = [tempname() '.wav'];
%! stereo = [tempname() '.wav'];
%! cleanup = onCleanup(@() delete(text, stereo));
%! fid = fopen(text, 'w');
%! fprintf(fid, 'not audio\n');
%! fclose(fid);
%! audiowrite(stereo, zeros(400, 2), 16000);
%! for call = {{text}, {stereo, 3}, {stereo, 0}, {stereo, 1.5}, {stereo, 'Mean'}}
%!   identifier = 'no error';
%!   message = '';
%!   try
%!     mfcc39_read(call{1}{:});
%!   catch err
%!     identifier = err.identifier;
%!     message = err.message;
%!   end
%!   expected = 'mfcc39:badChannel';
%!   if numel(call{1}) == 1
%!     expected = 'mfcc39:badFile';
%!   end
%!   assert(strcmp(identifier, expected), 'mfcc39_read with %d argument(s) gave [%s], not %s', ...
%!          numel(call{1}), identifier, expected);
%!   assert(~isempty(strfind(message, call{1}{1})), 'the message names no file: %s', message);
%! end
