function run_builtin_tests(folder, names)
% RUN_BUILTIN_TESTS  Runs the %! tests of each function NAMES{i} in FOLDER with Octave's test, in
% batch mode so that every test runs, and ends in an error naming the files with failures.
  addpath(folder);
  failed = {};
  for i = 1:numel(names)
    file = fullfile(folder, [names{i} '.m']);
    [passed, total] = test(file, 'quiet', stdout);
    fprintf('%s: %d of %d tests passed\n', names{i}, passed, total);
    if total == 0 || passed < total
      failed{end+1} = names{i}; %#ok<AGROW>
    end
  end
  if ~isempty(failed)
    error('run_builtin_tests:failed', 'tests failed in %s', strjoin(failed, ', '));
  end
end
