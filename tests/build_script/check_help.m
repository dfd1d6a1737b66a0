function check_help(moduleDir)
% CHECK_HELP  The mfcc39 module in moduleDir is the one Octave calls, and `help mfcc39` shows the
% help file beside it: the call, the rows, every error and warning identifier, the input
% convention, the frame rule and the example. Ends in an error naming what is missing.
  addpath(moduleDir);
  [~, ~, extension] = fileparts(which('mfcc39'));
  if ~strcmp(extension, '.mex')
    error('check_help:module', 'mfcc39 resolves to %s, not to a module', which('mfcc39'));
  end
  text = evalc('help mfcc39');
  expected = {'FEATURE = MFCC39(WAVE, FS)', '14 ... 26   deltas', '27 ... 39   accelerations', ...
              'mfcc39:badRate', 'mfcc39:badWave', 'mfcc39:tooLong', 'mfcc39:outOfMemory', ...
              'mfcc39:sampleWrap', 'mfcc39:silentWave', 'mfcc39:usage', ...
              'mfcc39:tooManyOutputs', 'floor(double(X) / 256)', 'T = 59863', ...
              'mfcc39_frames(T, FS)', 'mfcc39_read(''speech.wav'')'};
  missing = expected(cellfun(@(piece) isempty(strfind(text, piece)), expected));
  if ~isempty(missing)
    error('check_help:text', 'help mfcc39 lacks: %s\n%s', strjoin(missing, ', '), text);
  end
  fprintf('check_help: help mfcc39 shows the help beside %s\n', which('mfcc39'));
end
