function module_calls(moduleDir, calls, soak)
% MODULE_CALLS  Calls the mfcc39 module `calls` times on valid and invalid inputs drawn in a fixed
% pseudo-random order: every class, shape and rate users pass, and every kind of bad input, each
% failure checked for its identifier. Run under memcheck it shows what the module leaves behind;
% with soak true it also samples the resident memory of the process and fails when it grows
% after the warm-up.
  if nargin < 3
    soak = false;
  end
  if ischar(calls)
    calls = str2double(calls);
  end
  if ischar(soak)
    soak = str2double(soak) ~= 0;
  end
  addpath(moduleDir);
  rand('twister', 39);
  warningIds = {'mfcc39:sampleWrap', 'mfcc39:silentWave', 'mfcc39:quietAudio'};
  warningStates = cellfun(@(id) warning('query', id), warningIds, 'UniformOutput', false);
  for i = 1:numel(warningIds)
    warning('off', warningIds{i});
  end
  cases = inputCases();
  samples = 20;
  rssAt = zeros(1, samples);
  callAt = round(linspace(calls / samples, calls, samples));
  next = 1;
  counts = zeros(1, numel(cases));
  for call = 1:calls
    k = randi(numel(cases));
    counts(k) += 1;
    runCase(cases{k});
    if soak && call == callAt(next)
      rssAt(next) = residentKiB();
      next += 1;
    end
  end
  for i = 1:numel(warningIds)
    warning(warningStates{i}.state, warningIds{i});
  end
  fprintf('module_calls: %d calls over %d kinds of input, each kind %d ... %d times\n', ...
          calls, numel(cases), min(counts), max(counts));
  if soak
    % The first quarter lets the host's heap and caches reach their working size.
    settled = rssAt(ceil(samples / 4):end);
    growth = settled(end) - settled(1);
    fprintf('module_calls: resident memory %s KiB at every %d calls\n', ...
            mat2str(rssAt), calls / samples);
    fprintf('module_calls: after the warm-up it went from %d to %d KiB (%+d KiB), peak %d KiB\n', ...
            settled(1), settled(end), growth, max(settled));
    if growth > 2048 || max(settled) - settled(1) > 4096
      error('module_calls:growing', 'resident memory grew by %d KiB after the warm-up', growth);
    end
  end
end

function kib = residentKiB()
  status = fileread('/proc/self/status');
  kib = str2double(regexp(status, 'VmRSS:\s*(\d+)', 'tokens', 'once'){1});
end

function w = wave(n, low, high)
  w = randi([low high], 1, n);
end

function cases = inputCases()
% Each case: a name, a function giving the argument list, and the identifier a call must fail
% with ('' for a call that must succeed; a warning's identifier for a call with that warning made
% an error; 'outputs' for a call with two outputs). Every case of the bad-input table is one of
% them.
  cases = {
    {'int8 speech',        @() {int8(wave(16000, -128, 127)), 16000}, ''}
    {'double 8 kHz',       @() {wave(8000, -128, 127), 8000}, ''}
    {'int16 wrapping',     @() {int16(reshape(wave(8820, -32768, 32767), 2, [])), 44100}, ''}
    {'single fractions',   @() {single(wave(2205, -128, 127) + 0.5), 11025}, ''}
    {'audio in -1 ... 1',  @() {(wave(16000, -128, 127) + 0.5) / 128, 16000}, ''}
    {'column 48 kHz',      @() {wave(2000, -128, 127)', 48000}, ''}
    {'uint8',              @() {uint8(wave(3000, 0, 255)), 22050}, ''}
    {'int32 and int64',    @() {int64(int32(wave(1000, -2^31, 2^31 - 1))), 32000}, ''}
    {'100 Hz',             @() {wave(50, -128, 127), 100}, ''}
    {'10 MHz, one frame',  @() {int8(wave(200000, -128, 127)), 10000000}, ''}
    {'one window less one', @() {wave(319, -128, 127), 16000}, ''}
    {'empty',              @() {[], 16000}, ''}
    {'fs fraction, row',   @() {wave(1600, -128, 127), [16000.9 8000]}, ''}
    {'fs int32',           @() {wave(1600, -128, 127), int32(16000)}, ''}
    {'range',              @() {1:400, 16000}, ''}
    {'no input',           @() {}, 'mfcc39:usage'}
    {'one input',          @() {wave(400, -128, 127)}, 'mfcc39:usage'}
    {'three inputs',       @() {wave(400, -128, 127), 16000, 1}, 'mfcc39:usage'}
    {'wrap made an error', @() {wave(800, 200, 300), 16000}, 'mfcc39:sampleWrap'}
    {'silent made an error', @() {(wave(800, -128, 127) + 0.5) / 128, 16000}, 'mfcc39:silentWave'}
    {'quiet made an error', @() {wave(800, -5, 5), 16000}, 'mfcc39:quietAudio'}
    {'two outputs',        @() {wave(800, -128, 127), 16000}, 'outputs'}
  };
  addpath(fullfile(fileparts(mfilename('fullpath')), '..', 'support'));
  bad = bad_inputs();
  for i = 1:size(bad, 1)
    cases{end+1} = {bad{i, 1}, @() bad(i, 2:3), bad{i, 4}};
  end
end

function runCase(c)
  [name, makeArguments, expected] = c{:};
  arguments = makeArguments();
  try
    if any(strcmp(expected, {'mfcc39:sampleWrap', 'mfcc39:silentWave', 'mfcc39:quietAudio'}))
      warning('error', expected);
      unwind_protect
        mfcc39(arguments{:});
      unwind_protect_cleanup
        warning('off', expected);
      end_unwind_protect
    elseif strcmp(expected, 'outputs')
      [f, g] = mfcc39(arguments{:});
    else
      f = mfcc39(arguments{:});
      if ~isempty(expected)
        error('module_calls:noError', '%s: no error', name);
      end
      fs = double(arguments{2}(1));
      if ~isequal(size(f), [39, frameCount(numel(arguments{1}), fix(fs))])
        error('module_calls:shape', '%s: a %s result', name, mat2str(size(f)));
      end
      return;
    end
    error('module_calls:noError', '%s: no error', name);
  catch err
    if strncmp(err.identifier, 'module_calls:', 13)
      rethrow(err);
    end
    if strcmp(expected, 'mfcc39:usage')
      ok = strcmp(err.identifier, expected) && ...
           ~isempty(strfind(err.message, 'requires 2 input arguments'));
    elseif strcmp(expected, 'outputs')
      ok = strcmp(err.identifier, 'mfcc39:tooManyOutputs');
    else
      ok = strcmp(err.identifier, expected);
    end
    if ~ok
      error('module_calls:wrongError', '%s: [%s] %s', name, err.identifier, err.message);
    end
  end
end

function t = frameCount(count, rate)
% The framing rule: 20 ms frames every 10 ms, in whole samples of the truncated sample period.
  period = fix(10000000 / rate);
  n = fix(200000 / period);
  shift = fix(100000 / period);
  if count < n
    t = 0;
  else
    t = fix((count - n) / shift) + 1;
  end
end
