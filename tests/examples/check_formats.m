function check_formats(moduleDir, soxProgram, scratchDir)
% CHECK_FORMATS  The example gives the same features for the bundled sample whatever the file's
% format: sox stores its 16-bit samples again as 24- and 32-bit PCM, as 32-bit float and as
% stereo (each exact, so the top byte of every sample is unchanged), and the example's features
% of each must equal those of the original, bit for bit. Ends in an error naming the formats
% that differ.
  addpath(moduleDir);
  addpath(fullfile(fileparts(fileparts(fileparts(mfilename('fullpath')))), 'examples'));
  addpath(fullfile(fileparts(mfilename('fullpath')), '..', 'support'));
  if ~exist(scratchDir, 'dir')
    mkdir(scratchDir);
  end
  original = fullfile(fileparts(which('mfcc39_demo')), 'speech16k.wav');
  % name, sox output options
  formats = {'24-bit PCM', '-e signed-integer -b 24'; '32-bit PCM', '-e signed-integer -b 32'; ...
             '32-bit float', '-e floating-point -b 32'; '16-bit stereo', '-c 2'};
  % The example prints its summary; only its features matter here.
  evalc('expected = mfcc39_demo(original, fullfile(scratchDir, ''original.png''));');
  failures = {};
  for i = 1:size(formats, 1)
    wav = fullfile(scratchDir, sprintf('format%d.wav', i));
    command = sprintf('"%s" -D "%s" %s "%s"', soxProgram, original, formats{i, 2}, wav);
    [status, output] = system(command);
    if status ~= 0
      error('check_formats:sox', '%s failed: %s', command, output);
    end
    evalc('feature = mfcc39_demo(wav, fullfile(scratchDir, sprintf(''format%d.png'', i)));');
    if ~isequal(feature, expected)
      failures{end+1} = sprintf('%s: the example''s features differ from the 16-bit file''s', ...
                                formats{i, 1});
    end
  end
  report_failures('check_formats', failures, ...
                  sprintf('the same %d x %d features from every format', size(expected)));
end
