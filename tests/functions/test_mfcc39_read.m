function test_mfcc39_read(functionDir, soxProgram, pythonProgram, scratchDir, withEngine)
% TEST_MFCC39_READ  mfcc39_read on WAV files that sox makes from samples this test writes: every
% PCM depth (8-bit unsigned, 16, 24, 32 bits) and 32- and 64-bit float, mono and stereo, at
% 8, 16 and 44.1 kHz, each channel held against the top byte of the integers written (for float
% files, of the floats that scipy reads back from the file, since sox rounds them through its own
% integer form), and the mean of its channels computed here; then files that are missing, empty, not audio or without samples, and bad
% channels. Both ways of reading are held to the same: the engine's decoder (the command beside
% the functions) and the host's audioread, which reads the formats left to the host
% (MFCC39_HOST_FORMATS=wav makes every one of these such); without the engine (WITHENGINE false:
% a build without its libraries) the host reads them all. Ends in an error, listing every failed
% check, when any fails.
  addpath(functionDir);
  addpath(fullfile(fileparts(mfilename('fullpath')), '..', 'support'));
  if ~exist(scratchDir, 'dir')
    mkdir(scratchDir);
  end
  failures = {};
  saved = getenv('MFCC39_HOST_FORMATS');
  restore = onCleanup(@() setenv('MFCC39_HOST_FORMATS', saved));
  readers = {'engine', 'host'};
  for reader = readers(1 + ~withEngine:end)
    setenv('MFCC39_HOST_FORMATS', repmat('wav', 1, strcmp(reader{1}, 'host')));
    found = [checkFormats(soxProgram, pythonProgram, scratchDir), ...
             checkBadFiles(soxProgram, scratchDir, reader{1}, withEngine), ...
             checkChannels(soxProgram, scratchDir)];
    failures = [failures, strcat({['read by the ' reader{1} ': ']}, found)]; %#ok<AGROW>
  end
  report_failures('test_mfcc39_read', failures);
end

function failures = checkFormats(sox, python, scratch)
  failures = {};
  % sox encoding, bits per sample, whether the samples are integers
  formats = {'unsigned-integer', 8, true; 'signed-integer', 16, true; ...
             'signed-integer', 24, true; 'signed-integer', 32, true; ...
             'floating-point', 32, false; 'floating-point', 64, false};
  rates = [8000 16000 44100];
  index = 0;
  for f = 1:size(formats, 1)
    for channels = 1:2
      index = index + 1;
      [encoding, bits, isInteger] = formats{f, :};
      rate = rates(mod(index, numel(rates)) + 1);
      name = sprintf('%s%d_%dch_%dHz', encoding(1), bits, channels, rate);
      raw = fullfile(scratch, [name '.raw']);
      wav = fullfile(scratch, [name '.wav']);
      if isInteger
        stored = integerSamples(bits, encoding(1) == 'u', channels);
        writeIntegers(raw, stored, bits);
      else
        written = floatSamples(channels);
        writeFloats(raw, written, bits);
      end
      sh(sprintf('%s -D -t raw -r %d -e %s -b %d -c %d -L %s %s', shell_word(sox), rate, ...
                 encoding, bits, channels, shell_word(raw), shell_word(wav)));
      if isInteger
        if encoding(1) == 'u'
          signed = stored - 2^(bits - 1);
        else
          signed = stored;
        end
        expected = floor(signed / 2^(bits - 8));
      else
        stored = readStored(python, wav, fullfile(scratch, [name '.f64']), channels);
        expected = min(max(floor(stored * 128), -128), 127);
      end
      for channel = 1:channels
        [wave, fs] = mfcc39_read(wav, channel);
        if ~isequal(fs, rate) || ~isequal(size(wave), [size(expected, 1) 1]) || ...
           ~isa(wave, 'double') || ~isequal(wave, expected(:, channel))
          failures{end+1} = sprintf('%s channel %d: %s', name, channel, ...
                                    describeDifference(wave, fs, expected(:, channel), rate));
        end
      end
      if ~isequal(mfcc39_read(wav), mfcc39_read(wav, 1))
        failures{end+1} = sprintf('%s: the default channel is not channel 1', name);
      end
      % The mean of the channels: each as floating point, added in their order, over their count.
      if isInteger
        units = signed / 2^(bits - 1);
      else
        units = stored;
      end
      means = units(:, 1);
      for c = 2:channels
        means = means + units(:, c);
      end
      expected = min(max(floor(means / channels * 128), -128), 127);
      [wave, fs] = mfcc39_read(wav, 'mean');
      if ~isequal(wave, expected)
        failures{end+1} = sprintf('%s, the mean of its channels: %s', name, ...
                                  describeDifference(wave, fs, expected, rate));
      end
    end
  end
end

function v = integerSamples(bits, unsigned, channels)
% Every value at and beside each multiple of 2^(bits - 8), where the top byte changes, the
% extremes, and a deterministic spread; each channel in another order, so a swap shows.
  step = 2^(bits - 8);
  low = -2^(bits - 1);
  high = 2^(bits - 1) - 1;
  edges = (-128:127)' * step;
  v = [edges; edges - 1; edges + 1; low; high; 0; -1; 1];
  k = (1:2000)';
  v = [v; low + mod(k * 2654435761, 2^bits)];
  v = min(max(v, low), high);
  if unsigned
    v = v + 2^(bits - 1);
  end
  v = [v, flipud(v)];
  v = v(:, 1:channels);
end

function x = floatSamples(channels)
% Values at and beside each multiple of 1/128, the ends of the range, and a spread in -1 ... 1.
  edges = (-128:127)' / 128;
  x = [edges; edges - 1e-6; edges + 1e-6; -1; 1 - 1e-7; 0];
  k = (1:2000)';
  x = [x; 2 * mod(k * 0.6180339887, 1) - 1];
  x = min(max(x, -1), 1);
  x = [x, flipud(x)];
  x = x(:, 1:channels);
end

function writeIntegers(file, v, bits)
% Little-endian two's complement (or unsigned) bytes, frame after frame.
  bytes = bits / 8;
  u = mod(v', 2^bits);
  u = u(:);
  data = zeros(bytes, numel(u));
  for b = 1:bytes
    data(b, :) = mod(floor(u / 256^(b - 1)), 256)';
  end
  writeBytes(file, data(:), 'uint8');
end

function writeFloats(file, x, bits)
  if bits == 32
    precision = 'float32';
  else
    precision = 'float64';
  end
  writeBytes(file, reshape(x', [], 1), precision);
end

function writeBytes(file, data, precision)
  fid = fopen(file, 'w', 'ieee-le');
  if fid < 0
    error('test_mfcc39_read:io', 'cannot write %s', file);
  end
  fwrite(fid, data, precision);
  fclose(fid);
end

function x = readStored(python, wav, raw, channels)
  reader = fullfile(fileparts(mfilename('fullpath')), 'stored_samples.py');
  sh(sprintf('%s %s %s %s', shell_word(python), shell_word(reader), shell_word(wav), ...
             shell_word(raw)));
  fid = fopen(raw, 'r', 'ieee-le');
  x = fread(fid, Inf, 'float64');
  fclose(fid);
  x = reshape(x, channels, [])';
end

function failures = checkBadFiles(sox, scratch, reader, withEngine)
  failures = {};
  missing = fullfile(scratch, 'no such file.wav');
  empty = fullfile(scratch, 'empty.wav');
  text = fullfile(scratch, 'text.wav');
  writeText(empty, '');
  writeText(text, 'RIFF, but only in words: this is not audio.');
  % file, what it is, the cause its message gives: by the engine, by the host's audioread (a
  % folder, which has no extension, is never a format left to the host)
  folderCause = 'Format not recognised';
  if withEngine
    folderCause = 'a folder, not a regular file';
  end
  cases = {missing, 'a missing file', 'No such file or directory', 'No such file or directory'
           empty, 'an empty file', 'Format not recognised', 'Format not recognised'
           text, 'a text file', 'Format not recognised', 'Format not recognised'
           fullfile(scratch), 'a folder', folderCause, folderCause};
  column = 3 + strcmp(reader, 'host');
  for i = 1:size(cases, 1)
    file = cases{i, 1};
    try
      mfcc39_read(file);
      failures{end+1} = sprintf('%s gave no error', cases{i, 2});
    catch err
      if ~strcmp(err.identifier, 'mfcc39:badFile') || isempty(strfind(err.message, file)) || ...
         isempty(strfind(err.message, cases{i, column}))
        failures{end+1} = sprintf('%s gave %s [%s], not naming the file and the cause [%s]', ...
                                  cases{i, 2}, err.identifier, err.message, cases{i, column});
      end
    end
  end
  if ~raises(@() mfcc39_read(), 'mfcc39:usage')
    failures{end+1} = 'no inputs did not give mfcc39:usage';
  end
  notNames = {42, {'a.wav'}, '', ['ab'; 'cd']};
  for i = 1:numel(notNames)
    if ~raises(@() mfcc39_read(notNames{i}), 'mfcc39:badFile')
      failures{end+1} = sprintf('the file name %s did not give mfcc39:badFile', ...
                                describe(notNames{i}));
    end
  end
  % Cut short: read to its end, with a warning, by the engine; the host reads what it can.
  whole = fullfile(scratch, 'whole.wav');
  cut = fullfile(scratch, 'cut.wav');
  v = int16(mod((0:999)' * 37, 65536) - 32768);
  audiowrite(whole, v, 8000);
  fid = fopen(whole, 'r');
  bytes = fread(fid, Inf, '*uint8');
  fclose(fid);
  fid = fopen(cut, 'w');
  fwrite(fid, bytes(1:end - 800));  % the last 400 samples gone
  fclose(fid);
  lastwarn('', '');
  wave = mfcc39_read(cut);
  [message, id] = lastwarn();
  if ~isequal(wave, floor(double(v(1:600)) / 256))
    failures{end+1} = sprintf('a file cut short gave %d samples, not its first 600', numel(wave));
  end
  if strcmp(reader, 'engine') && (~strcmp(id, 'mfcc39:truncatedFile') || ...
                                  isempty(strfind(message, cut)) || ...
                                  isempty(strfind(message, 'truncated')))
    failures{end+1} = sprintf('a file cut short warned [%s] %s', id, message);
  end
  lastwarn('', '');
  mfcc39_read(whole);
  if ~isempty(lastwarn())
    failures{end+1} = sprintf('a whole file warned %s', lastwarn());
  end
  % The option without a channel reads the first; a misspelt or half option is refused.
  if ~isequal(mfcc39_read(whole, 'normalise', 'peak'), mfcc39_read(whole, 1, 'normalise', 'peak'))
    failures{end+1} = 'the option without a channel did not read the first channel';
  end
  if ~raises(@() mfcc39_read(whole, 'normalise'), 'mfcc39:badOption') || ...
     ~raises(@() mfcc39_read(whole, 'normalize', 'loud'), 'mfcc39:badOption')
    failures{end+1} = 'an option without its value, or a bad one, was not mfcc39:badOption';
  end
  % A WAV file with a header and no samples is valid and gives an empty column.
  silent = fullfile(scratch, 'no samples.wav');
  sh(sprintf('%s -n -r 16000 -b 16 -c 1 %s trim 0 0', shell_word(sox), shell_word(silent)));
  [wave, fs] = mfcc39_read(silent);
  if ~isequal(size(wave), [0 1]) || ~isa(wave, 'double') || fs ~= 16000
    failures{end+1} = sprintf('a file without samples gave %s %s at %g Hz', ...
                              mat2str(size(wave)), class(wave), fs);
  end
end

function failures = checkChannels(sox, scratch)
  failures = {};
  raw = fullfile(scratch, 'channels.raw');
  wav = fullfile(scratch, 'channels.wav');
  writeIntegers(raw, [(0:99)', (100:199)'], 16);
  sh(sprintf('%s -D -t raw -r 8000 -e signed-integer -b 16 -c 2 -L %s %s', shell_word(sox), ...
             shell_word(raw), shell_word(wav)));
  bad = {0, 3, 1.5, -1, NaN, [1 2], '1', true, 1i};
  for i = 1:numel(bad)
    if ~raises(@() mfcc39_read(wav, bad{i}), 'mfcc39:badChannel')
      failures{end+1} = sprintf('channel %s of a stereo file did not give mfcc39:badChannel', ...
                                describe(bad{i}));
    end
  end
  if ~isequal(mfcc39_read(wav, int8(2)), mfcc39_read(wav, 2))
    failures{end+1} = 'channel int8(2) did not read channel 2';
  end
end

function ok = raises(call, identifier)
  ok = false;
  try
    call();
  catch err
    ok = strcmp(err.identifier, identifier);
  end
end

function text = describeDifference(wave, fs, expected, rate)
  if ~isequal(fs, rate)
    text = sprintf('fs %g, not %d', fs, rate);
  elseif ~isequal(size(wave), size(expected)) || ~isa(wave, 'double')
    text = sprintf('a %s %s, not %s double', mat2str(size(wave)), class(wave), ...
                   mat2str(size(expected)));
  else
    k = find(wave ~= expected, 1);
    text = sprintf('%d values differ, the first at %d: %g, not %g', ...
                   sum(wave ~= expected), k, wave(k), expected(k));
  end
end

function text = describe(value)
  if ischar(value)
    text = ['''' value(:)' ''''];
  elseif isnumeric(value) || islogical(value)
    text = sprintf('%s %s', class(value), mat2str(value));
  else
    text = class(value);
  end
end

function writeText(file, text)
  fid = fopen(file, 'w');
  fprintf(fid, '%s', text);
  fclose(fid);
end

function sh(command)
  [status, output] = system(command);
  if status ~= 0
    error('test_mfcc39_read:command', '%s failed (%d): %s', command, status, output);
  end
end
