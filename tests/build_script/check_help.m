function check_help(moduleDir)
% CHECK_HELP  The mfcc39 module in moduleDir is the one Octave calls, and `help mfcc39` shows the
% help file beside it: the call, the rows, every error and warning identifier, the input
% convention, the frame rule and the example; and every function of functions/ lies beside it.
% Ends in an error naming what is missing.
  addpath(moduleDir);
  [~, ~, extension] = fileparts(which('mfcc39'));
  if ~strcmp(extension, '.mex')
    error('check_help:module', 'mfcc39 resolves to %s, not to a module', which('mfcc39'));
  end
  text = evalc('help mfcc39');
  expected = {'FEATURE = MFCC39(WAVE, FS)', '14 ... 26   deltas', '27 ... 39   accelerations', ...
              'mfcc39:badRate', 'mfcc39:badWave', 'mfcc39:tooLong', 'mfcc39:outOfMemory', ...
              'mfcc39:usage', 'mfcc39:tooManyOutputs', 'mfcc39:sampleWrap', ...
              'mfcc39:silentWave', 'mfcc39:quietAudio', 'floor(double(X) / 256)', 'T = 59863', ...
              'mfcc39_frames(T, FS)', 'mfcc39_read(''speech.wav'')'};
  missing = expected(cellfun(@(piece) isempty(strfind(text, piece)), expected));
  if ~isempty(missing)
    error('check_help:text', 'help mfcc39 lacks: %s\n%s', strjoin(missing, ', '), text);
  end
  % Every function of the repository's functions/ folder is beside the module, and found there.
  top = fileparts(fileparts(fileparts(mfilename('fullpath'))));
  functions = dir(fullfile(top, 'functions', '*.m'));
  for i = 1:numel(functions)
    [~, name] = fileparts(functions(i).name);
    [folder, ~, extension] = fileparts(which(name));
    if isempty(folder) || ~strcmp(canonical(folder), canonical(moduleDir)) || ...
       ~strcmp(extension, '.m')
      error('check_help:functions', '%s resolves to %s, not to the one beside the module', name, ...
            which(name));
    end
  end
  fprintf('check_help: help mfcc39 shows the help beside %s, with %d functions\n', ...
          which('mfcc39'), numel(functions));
end

function path = canonical(path)
% The folder as the file system names it, without a trailing separator.
  [~, attributes] = fileattrib(path);
  path = attributes.Name;
end
