function report_failures(driver, failures, passed)
% REPORT_FAILURES  How a test driver ends, once it has collected the text of every failed check
% in the cell array FAILURES: with failures, an error DRIVER:failed that counts them and lists
% them, one a line; without, the line 'DRIVER: PASSED' on the output, PASSED being 'every check
% passed' unless given.
%
%   addpath(fullfile(fileparts(mfilename('fullpath')), '..', 'support'));
%   failures = {};
%   failures{end+1} = sprintf('...');   % for each check that fails
%   report_failures('test_mfcc39', failures);
  if ~isempty(failures)
    error([driver ':failed'], '%d check(s) failed:\n  %s', numel(failures), ...
          strjoin(failures, sprintf('\n  ')));
  end
  if nargin < 3
    passed = 'every check passed';
  end
  fprintf('%s: %s\n', driver, passed);
end
