function test_mfcc39_frames(moduleDir)
% TEST_MFCC39_FRAMES  mfcc39_frames against the module itself: at every rate of a table, the
% module's T steps from 0 to 1 exactly at WINDOW samples and from 1 to 2 at WINDOW + SHIFT, and
% on a longer wave FIRST lists T frame starts SHIFT apart, the last frame ending inside the wave
% and a further one not fitting. Bad rates give mfcc39:badRate from both, and bad frame counts
% mfcc39:badFrameCount. Ends in an error, listing every failed check, when any fails.
  addpath(moduleDir);
  failures = {};
  failures = [failures, checkRates()];
  failures = [failures, checkBadInputs()];
  if ~isempty(failures)
    error('test_mfcc39_frames:failed', '%d check(s) failed:\n  %s', numel(failures), ...
          strjoin(failures, sprintf('\n  ')));
  end
  fprintf('test_mfcc39_frames: every check passed\n');
end

function failures = checkRates()
  failures = {};
  % rate, window and shift where the text states them (0: only held to the module)
  rates = {100, 2, 1; 7919, 0, 0; 8000, 160, 80; 11025, 220, 110; 12800, 256, 128; ...
           16000, 320, 160; 16000.9, 320, 160; 22050, 441, 220; 32000, 641, 320; ...
           44100, 884, 442; 48000, 961, 480; 96000, 0, 0; 10000000, 200000, 100000};
  for i = 1:size(rates, 1)
    fs = rates{i, 1};
    [first, window, shift] = mfcc39_frames(0, fs);
    if ~isequal(size(first), [1 0]) || (rates{i, 2} > 0 && ...
                                        ~isequal([window shift], [rates{i, 2:3}]))
      failures{end+1} = sprintf('%g Hz: window %g and shift %g with first %s', fs, window, ...
                                shift, mat2str(size(first)));
      continue;
    end
    % The module's own frame counts where they step.
    lengths = [window - 1, window, window + shift - 1, window + shift];
    counts = zeros(size(lengths));
    for k = 1:numel(lengths)
      counts(k) = size(mfcc39(zeros(lengths(k), 1), fs), 2);
    end
    if ~isequal(counts, [0 1 1 2])
      failures{end+1} = sprintf('%g Hz: the module gives %s frames for %s samples', fs, ...
                                mat2str(counts), mat2str(lengths));
    end
    n = window + 7 * shift + floor(shift / 2);
    T = size(mfcc39(zeros(n, 1), fs), 2);
    first = mfcc39_frames(T, fs);
    if numel(first) ~= T || first(1) ~= 1 || any(diff(first) ~= shift) || ...
       first(end) + window - 1 > n || first(end) + shift + window - 1 <= n
      failures{end+1} = sprintf('%g Hz, %d samples, T = %d: first %s', fs, n, T, ...
                                mat2str(first));
    end
  end
  % The text's example: 600 s at 44.1 kHz give 59863 frames.
  [first, window] = mfcc39_frames(59863, 44100);
  if first(end) + window - 1 > 600 * 44100 || first(end) + 442 + window - 1 <= 600 * 44100
    failures{end+1} = 'the 59863 frames of 600 s at 44.1 kHz do not fit as stated';
  end
  if ~isequal(mfcc39_frames(int32(3), single(8000)), [1 81 161])
    failures{end+1} = 'an int32 T and a single fs did not give [1 81 161]';
  end
end

function failures = checkBadInputs()
  failures = {};
  wave = zeros(400, 1);
  badRates = {0, 99.9, -16000, 10000001, 1e300, NaN, Inf, [], 'a', 16000i, true, {16000}};
  for i = 1:numel(badRates)
    fs = badRates{i};
    for who = {'mfcc39', 'mfcc39_frames'}
      if strcmp(who{1}, 'mfcc39')
        call = @() mfcc39(wave, fs);
      else
        call = @() mfcc39_frames(3, fs);
      end
      identifier = raisedIdentifier(call);
      if ~strcmp(identifier, 'mfcc39:badRate')
        failures{end+1} = sprintf('%s with fs %s gave [%s], not mfcc39:badRate', who{1}, ...
                                  describe(fs), identifier);
      end
    end
  end
  badCounts = {-1, 1.5, NaN, Inf, [1 2], [], '3', true, 2i};
  for i = 1:numel(badCounts)
    identifier = raisedIdentifier(@() mfcc39_frames(badCounts{i}, 16000));
    if ~strcmp(identifier, 'mfcc39:badFrameCount')
      failures{end+1} = sprintf('T %s gave [%s], not mfcc39:badFrameCount', ...
                                describe(badCounts{i}), identifier);
    end
  end
end

function identifier = raisedIdentifier(call)
  identifier = 'no error';
  try
    call();
  catch err
    identifier = err.identifier;
  end
end

function text = describe(value)
  if ischar(value)
    text = ['''' value ''''];
  elseif isnumeric(value) || islogical(value)
    text = sprintf('%s %s', class(value), mat2str(value));
  else
    text = class(value);
  end
end
