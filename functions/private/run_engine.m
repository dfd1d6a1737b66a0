function result = run_engine(command, words)
%RUN_ENGINE  Runs the command mfcc39 with WORDS and gives back its outcome.
%   RESULT = RUN_ENGINE(COMMAND, WORDS) runs COMMAND with the texts of the cell array
%   WORDS, its progress and messages going to standard error as it runs, and reads back the
%   line it writes of its outcome: RESULT has the fields outcome ('done', 'someFailed',
%   'stopped', 'failed', 'badOptions', 'badInput', 'badOutdir'), identifier, message, report (the
%   report's path) and rate (in hertz, NaN when none). A run stopped by a signal (Ctrl-C) is an
%   error, raised once the command has cleaned up.
  place = [tempname() '.result'];
  cleanup = onCleanup(@() remove_if_there(place));
  line = shell_word(command);
  for i = 1:numel(words)
    line = [line ' ' shell_word(words{i})]; %#ok<AGROW>
  end
  status = system([line ' --result ' shell_word(place)]);
  fid = fopen(place, 'r');
  if fid < 0
    error('mfcc39:commandFailed', 'the command %s ended with status %d and left no outcome', ...
          command, status);
  end
  text = fread(fid, Inf, 'uint8=>char')';
  fclose(fid);
  fields = regexp(regexprep(text, '\n$', ''), '\t', 'split');
  if numel(fields) ~= 5
    error('mfcc39:commandFailed', 'the command %s gave an outcome that is no outcome: %s', ...
          command, text);
  end
  result = struct('outcome', fields{1}, 'identifier', unescape_field(fields{2}), ...
                  'message', unescape_field(fields{3}), 'report', unescape_field(fields{4}), ...
                  'rate', str2double(fields{5}));
  if strcmp(result.outcome, 'stopped')
    error('mfcc39:stopped', 'stopped: what was done is kept, and a rerun goes on from there');
  end
end
