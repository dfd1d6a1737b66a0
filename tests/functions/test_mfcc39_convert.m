function test_mfcc39_convert(functionDir)
% TEST_MFCC39_CONVERT  mfcc39_convert on a table of samples of every class, each case's expected
% values worked out by hand from the top byte of the integers (or the clipped float); the shape
% kept; and a table of bad inputs with the identifier each must give. Ends in an error, listing
% every failed check, when any fails.
  addpath(functionDir);
  failures = {};
  failures = [failures, checkCases()];
  failures = [failures, checkBadInputs()];
  if ~isempty(failures)
    error('test_mfcc39_convert:failed', '%d check(s) failed:\n  %s', numel(failures), ...
          strjoin(failures, sprintf('\n  ')));
  end
  fprintf('test_mfcc39_convert: every check passed\n');
end

function failures = checkCases()
  failures = {};
  % samples, bits ([] for none), expected
  cases = {
    int8([-128 -1 0 1 127]), [], [-128 -1 0 1 127]
    uint8([0 1 127 128 129 255]), [], [-128 -127 -1 0 1 127]
    int16([-32768 -257 -256 -255 -1 0 255 256 32767]), [], [-128 -2 -1 -1 -1 0 0 1 127]
    uint16([0 32767 32768 33023 33024 65535]), [], [-128 -1 0 0 1 127]
    int32([-2^31 -2^24-1 -2^24 -1 0 2^24-1 2^24 2^31-1]), [], [-128 -2 -1 -1 0 0 1 127]
    uint32([0 2^31-1 2^31 2^31+2^24 2^32-1]), [], [-128 -1 0 1 127]
    % 24-bit samples in int32 at 24-bit scale, as Octave's native read gives them
    int32([-2^23 -65537 -65536 -1 0 65535 65536 2^23-1]), 24, [-128 -2 -1 -1 0 0 1 127]
    [-32768 -257 -1 0 256 32767], 16, [-128 -2 -1 0 1 127]
    uint16([0 2047 2048 2064 4095]), 12, [-128 -1 0 1 127]
    int64([-2^31 2^31-1]), 32, [-128 127]
    [-1 -1+2^-20 -0.5 -2^-30 0 2^-30 0.5 1-2^-7 1-2^-20 1], [], [-128 -128 -64 -1 0 0 64 127 127 127]
    % beyond -1 ... 1 the values clip
    [-Inf -1e10 -1.5 1.5 1e10 Inf], [], [-128 -128 -128 127 127 127]
    single([-1 -0.0078125 0.0078125 0.99]), [], [-128 -1 1 126]
    zeros(0, 1), [], zeros(0, 1)
  };
  for i = 1:size(cases, 1)
    [x, bits, expected] = cases{i, :};
    if isempty(bits)
      wave = mfcc39_convert(x);
    else
      wave = mfcc39_convert(x, bits);
    end
    if ~isa(wave, 'double') || ~isequal(wave, expected)
      failures{end+1} = sprintf('%s %s with bits %s gave %s %s, not %s', class(x), ...
                                mat2str(x), mat2str(bits), class(wave), mat2str(wave), ...
                                mat2str(expected));
    end
  end
  % A matrix keeps its shape, column for column.
  x = int16([256 -256; 512 32767; -32768 0]);
  if ~isequal(mfcc39_convert(x), [1 -1; 2 127; -128 0])
    failures{end+1} = sprintf('a 3 x 2 int16 matrix gave %s', mat2str(mfcc39_convert(x)));
  end
end

function failures = checkBadInputs()
  failures = {};
  % call arguments, identifier
  cases = {
    {[0.5 NaN]}, 'mfcc39:badAudio'
    {single(NaN)}, 'mfcc39:badAudio'
    {int64(1)}, 'mfcc39:badAudio'
    {uint64(1)}, 'mfcc39:badAudio'
    {true}, 'mfcc39:badAudio'
    {'abc'}, 'mfcc39:badAudio'
    {[0.5 1i]}, 'mfcc39:badAudio'
    {{0.5}}, 'mfcc39:badAudio'
    {sparse([0.5 0])}, 'mfcc39:badAudio'
    {[0 0.5], 16}, 'mfcc39:badAudio'
    {[0 32768], 16}, 'mfcc39:badAudio'
    {[-32769 0], 16}, 'mfcc39:badAudio'
    {int32(2^23), 24}, 'mfcc39:badAudio'
    {uint16(4096), 12}, 'mfcc39:badAudio'
    {[0 NaN], 16}, 'mfcc39:badAudio'
    {int16(1), 0}, 'mfcc39:badBits'
    {int16(1), 33}, 'mfcc39:badBits'
    {int16(1), 15.5}, 'mfcc39:badBits'
    {int16(1), [16 16]}, 'mfcc39:badBits'
    {int16(1), '16'}, 'mfcc39:badBits'
    {int16(1), NaN}, 'mfcc39:badBits'
  };
  for i = 1:size(cases, 1)
    arguments = cases{i, 1};
    identifier = 'no error';
    try
      mfcc39_convert(arguments{:});
    catch err
      identifier = err.identifier;
    end
    if ~strcmp(identifier, cases{i, 2})
      failures{end+1} = sprintf('case %d (%s) gave [%s], not %s', i, class(arguments{1}), ...
                                identifier, cases{i, 2});
    end
  end
end
