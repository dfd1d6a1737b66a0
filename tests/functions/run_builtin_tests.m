function run_builtin_tests(folder, names)
% RUN_BUILTIN_TESTS  Runs the %! tests of each function NAMES{i} in FOLDER with Octave's test, in
% batch mode so that every test runs, and ends in an error naming the files with failures.
  addpath(folder);
  addpath(fullfile(fileparts(mfilename('fullpath')), '..', 'support'));
  failures = {};
  for i = 1:numel(names)
    file = fullfile(folder, [names{i} '.m']);
    [passed, total] = test(file, 'quiet', stdout);
    fprintf('%s: %d of %d tests passed\n', names{i}, passed, total);
    if total == 0 || passed < total
      failures{end+1} = sprintf('%s: %d of %d tests passed', names{i}, passed, total); %#ok<AGROW>
    end
  end
  report_failures('run_builtin_tests', failures, ...
                  sprintf('every test of %s passed', strjoin(names, ', ')));
end
