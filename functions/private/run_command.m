function records = run_command(command, words, operands, caller)
%RUN_COMMAND  Runs the command mfcc39 with WORDS, --json and OPERANDS, and gives back the records
%   it wrote.
%   RECORDS = RUN_COMMAND(COMMAND, WORDS, OPERANDS, CALLER) runs COMMAND with the texts of the cell
%   array WORDS (a subcommand and its options), --json, then '--' and the texts of OPERANDS (its
%   paths, which '--' keeps from being taken for options when they begin with '-'), each passed
%   to the command exactly as it is, its progress and messages going to standard error as it runs
%   and its JSON lines (docs/stream.md) to a temporary file, and gives back their records as a
%   cell array of
%   structs, the start record first; a field that is null is []. An error record is raised as its
%   error, its message after CALLER; a run stopped by a signal (Ctrl-C) as mfcc39:stopped, once
%   the command has cleaned up; a stream of another version, or one that ends without its last
%   record, as mfcc39:commandFailed.
  place = [tempname() '.jsonl'];
  cleanup = onCleanup(@() remove_if_there(place));
  line = shell_word(command);
  for word = [words(:)', {'--json', '--'}, operands(:)']
    line = [line ' ' shell_word(word{1})]; %#ok<AGROW>
  end
  status = system([line ' > ' shell_word(place)]);
  fid = fopen(place, 'r', 'n', 'UTF-8');
  text = '';
  if fid >= 0
    text = fread(fid, [1 Inf], '*char');
    fclose(fid);
  end
  % Octave 7's jsondecode reads some numbers at full precision one unit in the last place off:
  % those that are not whole are taken as text, which str2double reads exactly. (Inside a JSON
  % text every quote is escaped, so no text holds a "name": of its own.)
  kNumbers = '"(seconds|peak|elapsed)":';
  text = regexprep(text, [kNumbers '-Infinity'], '"$1":"-Inf"');
  text = regexprep(text, [kNumbers '(-?[0-9][0-9.eE+-]*)'], '"$1":"$2"');
  lines = regexp(text, '\n', 'split');
  records = {};
  try
    records = jsondecode(['[' strjoin(lines(1:end - 1), ',') ']']);
  catch  % no JSON: the version check below says so
  end
  if isstruct(records)  % records that all have the same fields
    records = num2cell(records);
  elseif ~iscell(records) || ~all(cellfun(@(r) isstruct(r) && isfield(r, 'type'), records))
    records = {};
  end
  % The numbers taken as text, for each type of record at once (one type, the same fields).
  types = cellfun(@(r) r.type, records, 'UniformOutput', false);
  for type = unique(types(:))'
    at = strcmp(types, type{1});
    group = [records{at}];
    for name = {'seconds', 'peak', 'elapsed'}
      if isfield(group, name{1})
        texts = {group.(name{1})};
        isText = cellfun(@ischar, texts);
        values = num2cell(str2double(texts(isText)));
        [group(isText).(name{1})] = values{:};
      end
    end
    records(at) = num2cell(group);
  end
  kVersion = 1;
  if isempty(records) || ~strcmp(records{1}.type, 'start') || records{1}.version ~= kVersion || ...
     ~any(strcmp(records{end}.type, {'summary', 'file', 'error'}))
    error('mfcc39:commandFailed', ['%s: the command %s ended with status %d without the ' ...
          'records of its run (version %d)'], caller, command, status, kVersion);
  end
  last = records{end};
  if strcmp(last.type, 'error') && strcmp(last.identifier, 'mfcc39:stopped') || ...
     strcmp(last.type, 'summary') && strcmp(last.outcome, 'stopped')
    error('mfcc39:stopped', ['%s: stopped: what was done is kept, and a rerun goes on from ' ...
          'there'], caller);
  end
  if strcmp(last.type, 'error')
    error(last.identifier, '%s: %s', caller, last.message);
  end
end
