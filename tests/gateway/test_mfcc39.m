function test_mfcc39(moduleDir, dumpProgram, scratchDir)
% TEST_MFCC39  The mfcc39 module in a real host: the tests in its help file (the result's size
% and layout, every input class), the usage error and too many outputs, the wrap warning, the
% warning for audio within -1 ... 1 and that for a quiet wave, the table of bad inputs with the identifier each must give,
% and agreement bit for bit with the extraction's own features (the feature dump dumpProgram) at
% 8 kHz, 16 kHz and 44.1 kHz. Ends in an error, listing every failed check, when any fails.
  addpath(moduleDir);
  addpath(fullfile(fileparts(mfilename('fullpath')), '..', 'support'));
  failures = {};
  failures = [failures, checkHelpFileTests(moduleDir)];
  failures = [failures, checkUsage()];
  failures = [failures, checkAgainstExtraction(dumpProgram, scratchDir)];
  failures = [failures, checkSampleWrap()];
  failures = [failures, checkSilentWave()];
  failures = [failures, checkQuietAudio()];
  failures = [failures, checkBadInputs()];
  report_failures('test_mfcc39', failures);
end

function failures = checkHelpFileTests(moduleDir)
% The tests in the help file beside the module, as pkg test runs them in the package.
  failures = {};
  [passed, total] = test(fullfile(moduleDir, 'mfcc39.m'), 'quiet', stdout);
  if total == 0 || passed < total
    failures{end+1} = sprintf('the help file''s tests: %d of %d passed', passed, total);
  end
end

function w = testWave(n, seed)
% Deterministic values spread over -128 ... 127.
  k = (0:n-1) + seed;
  w = mod(k * 7919 + floor(k .^ 1.5), 256) - 128;
end

function failures = checkUsage()
  failures = {};
  expected = ['mfcc39: mfcc39 requires 2 input arguments.' char(10) ...
              'Usage: feature = mfcc39(wave, fs)' char(10) ...
              char(9) '(Note that wave must be 8-bit or 16-bit signed integer)'];
  w = testWave(400, 1);
  calls = {{}, {w}, {w, 16000, 1}};
  for i = 1:numel(calls)
    try
      mfcc39(calls{i}{:});
      failures{end+1} = sprintf('usage: %d inputs gave no error', numel(calls{i}));
    catch err
      if ~strcmp(err.message, expected) || ~strcmp(err.identifier, 'mfcc39:usage')
        failures{end+1} = sprintf('usage: %d inputs gave [%s] [%s]', numel(calls{i}), ...
                                  err.identifier, err.message);
      end
    end
  end
  expected = ['mfcc39: mfcc39 returns one output.' char(10) ...
              'Usage: feature = mfcc39(wave, fs)'];
  try
    [a, b] = mfcc39(w, 16000);
    failures{end+1} = 'two outputs gave no error';
  catch err
    if ~strcmp(err.message, expected) || ~strcmp(err.identifier, 'mfcc39:tooManyOutputs')
      failures{end+1} = sprintf('two outputs gave [%s] [%s]', err.identifier, err.message);
    end
  end
end

function failures = checkAgainstExtraction(dumpProgram, scratchDir)
% The module's result equals the extraction's features, value for value: the dump's one case,
% whose values are the bits of the doubles, frame after frame.
  failures = {};
  rates = [8000 16000 44100];
  for i = 1:numel(rates)
    fs = rates(i);
    w = reshape(testWave(2 * fs + 3, fs), 1, []);
    wave = reshape(w(1:end-1), 2, []);  % read column after column, so the same sequence
    samplesFile = fullfile(scratchDir, sprintf('samples_%d.i32', fs));
    fid = fopen(samplesFile, 'w');
    fwrite(fid, int32(wave(:)), 'int32');
    fclose(fid);
    [status, dump] = system(sprintf('"%s" %d "%s"', dumpProgram, fs, samplesFile));
    lines = strsplit(strtrim(dump), char(10));
    frames = sscanf(lines{1}, sprintf('case samples rate %d frames %%d', fs));
    if status ~= 0 || ~isscalar(frames) || frames < 1 || numel(lines) ~= 1 + 39 * frames
      failures{end+1} = sprintf('%d Hz: the feature dump failed or is not one case', fs);
      continue;
    end
    f = mfcc39(wave, fs);
    if ~isequal(f, reshape(hex2num(char(lines(2:end))), 39, frames))
      failures{end+1} = sprintf('%d Hz: the result differs from the extraction''s features', fs);
    end
  end
end

function failures = checkSampleWrap()
  failures = {};
  w = testWave(8000, 7);
  state = warning('query', 'mfcc39:sampleWrap');
  lastwarn('', '');
  f = mfcc39(w + 256, 8000);
  [message, id] = lastwarn();
  if ~strcmp(id, 'mfcc39:sampleWrap') || isempty(strfind(message, 'low 8 bits')) || ...
     isempty(strfind(message, 'floor(double(x) / 256)')) || isempty(strfind(message, 'mfcc39_read'))
    failures{end+1} = sprintf('values past 127 gave the warning [%s] [%s]', id, message);
  end
  if ~isequal(f, mfcc39(w, 8000))
    failures{end+1} = 'only the low 8 bits of each value should count';
  end
  lastwarn('', '');
  mfcc39(w, 8000);
  if ~isempty(lastwarn())
    failures{end+1} = 'values in -128 ... 127 gave a warning';
  end
  warning('off', 'mfcc39:sampleWrap');
  lastwarn('', '');
  mfcc39(w + 256, 8000);
  if ~isempty(lastwarn())
    failures{end+1} = 'the warning could not be silenced by its identifier';
  end
  warning('error', 'mfcc39:sampleWrap');
  try
    mfcc39(w + 256, 8000);
    failures{end+1} = 'the warning made an error did not stop the call';
  catch err
    if ~strcmp(err.identifier, 'mfcc39:sampleWrap')
      failures{end+1} = sprintf('the warning made an error gave [%s]', err.identifier);
    end
  end
  warning(state.state, 'mfcc39:sampleWrap');
end

function failures = checkSilentWave()
% Audio within -1 ... 1 with fractions, passed without scaling, warns; the result is unchanged.
  failures = {};
  id = 'mfcc39:silentWave';
  state = warning('query', id);
  audio = sin((1:8000) * 0.05) .* linspace(0, 0.9, 8000);
  peak = audio / max(abs(audio));  % normalised: a value of exactly 1
  quiet = fix(testWave(8000, 9) / 40);  % an 8-bit wave of whole numbers, -3 ... 3
  % Not unscaled audio, but quiet: every value truncates to -3 ... 3, -1 ... 1 or 0 ... 2.
  cases = {
    'double audio',                 audio,               id
    'audio at a peak of exactly 1', peak,                id
    'single audio',                 single(peak),        id
    'audio as a column',            peak',               id
    'a quiet 8-bit wave',           quiet,               'mfcc39:quietAudio'
    'whole numbers in -1 ... 1',    mod(0:7999, 3) - 1,  'mfcc39:quietAudio'
    'int16 in -1 ... 1',            int16(mod(0:7999, 3) - 1), 'mfcc39:quietAudio'
    'audio with one value of 2',    [peak, 2],           'mfcc39:quietAudio'
    'silence',                      zeros(1, 8000),      ''
  };
  for i = 1:size(cases, 1)
    [name, wave, expected] = cases{i, :};
    lastwarn('', '');
    f = mfcc39(wave, 8000);
    [message, got] = lastwarn();
    if strcmp(expected, id) && (~strcmp(got, id) || isempty(strfind(message, 'mfcc39_read')) || ...
                 isempty(strfind(message, 'min(max(floor(x * 128), -128), 127)')))
      failures{end+1} = sprintf('%s gave the warning [%s] [%s]', name, got, message);
    elseif ~strcmp(got, expected)
      failures{end+1} = sprintf('%s gave the warning [%s], not [%s]', name, got, expected);
    end
    if ~isequal(f, mfcc39(fix(double(wave)), 8000))
      failures{end+1} = sprintf('%s: the warning changed the result', name);
    end
  end
  warning('off', id);
  lastwarn('', '');
  mfcc39(peak, 8000);
  if ~isempty(lastwarn())
    failures{end+1} = 'the silent-wave warning could not be silenced by its identifier';
  end
  warning('error', id);
  try
    mfcc39(peak, 8000);
    failures{end+1} = 'the silent-wave warning made an error did not stop the call';
  catch err
    if ~strcmp(err.identifier, id)
      failures{end+1} = sprintf('the silent-wave warning made an error gave [%s]', err.identifier);
    end
  end
  warning(state.state, id);
  if ~isequal(size(mfcc39(quiet, 8000)), [39 99])
    failures{end+1} = 'after the silent-wave error a good call failed';
  end
end

function failures = checkQuietAudio()
% A wave whose largest value is 12 of 128 or less (below -20 dBFS) warns, advising peak
% normalisation; 13 does not; the result is unchanged; the warning is the user's to silence.
  failures = {};
  id = 'mfcc39:quietAudio';
  state = warning('query', id);
  wave = testWave(8000, 3);
  for peak = [1 12 13 127]
    scaled = fix(wave * peak / max(abs(wave)));
    lastwarn('', '');
    f = mfcc39(scaled, 8000);
    [message, got] = lastwarn();
    if peak <= 12 && (~strcmp(got, id) || ...
                      isempty(strfind(message, sprintf('largest value is %d of 128', peak))) || ...
                      isempty(strfind(message, 'mfcc39_read(file, ''normalise'', ''peak'')')))
      failures{end+1} = sprintf('a peak of %d gave the warning [%s] [%s]', peak, got, message);
    elseif peak > 12 && ~isempty(got)
      failures{end+1} = sprintf('a peak of %d gave the warning [%s]', peak, got);
    end
    warning('off', id);
    if ~isequal(f, mfcc39(scaled, 8000))
      failures{end+1} = sprintf('a peak of %d: the warning changed the result', peak);
    end
    warning(state.state, id);
  end
  warning('error', id);
  try
    mfcc39(fix(wave / 20), 8000);
    failures{end+1} = 'the quiet-audio warning made an error did not stop the call';
  catch err
    if ~strcmp(err.identifier, id)
      failures{end+1} = sprintf('the quiet-audio warning made an error gave [%s]', err.identifier);
    end
  end
  warning(state.state, id);
end

function failures = checkBadInputs()
% Each case of the bad-input table gives a clear error under its identifier, and the module goes
% on working.
  failures = {};
  cases = bad_inputs();
  for i = 1:size(cases, 1)
    [name, wave, fs, id] = cases{i, :};
    try
      mfcc39(wave, fs);
      failures{end+1} = sprintf('%s: no error', name);
    catch err
      if ~strcmp(err.identifier, id)
        failures{end+1} = sprintf('%s: [%s] %s instead of %s', name, err.identifier, ...
                                  err.message, id);
      elseif strcmp(id, 'mfcc39:badRate') && isempty(strfind(err.message, '100 to 10000000 Hz'))
        failures{end+1} = sprintf('%s: the message does not name the range: %s', name, err.message);
      end
    end
  end
  if ~isequal(size(mfcc39(testWave(1600, 8), 16000)), [39 9])
    failures{end+1} = 'after the bad inputs a good call failed';
  end
end
