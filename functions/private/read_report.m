function [report, raw] = read_report(file)
%READ_REPORT  The engine's report FILE as a struct array, one element per row, with the fields
%   file, output, status, identifier, message (texts), frames, seconds, fs, peak (numbers, NaN
%   when empty; peak -Inf for a silent file) and sha256. RAW holds each row's fields as written.
  fid = fopen(file, 'r');
  if fid < 0
    error('mfcc39:badOutdir', 'cannot read the report %s', file);
  end
  text = fread(fid, Inf, 'uint8=>char')';
  fclose(fid);
  lines = regexp(text, '\n', 'split');
  lines = lines(2:end);                  % the header's columns
  lines = lines(~cellfun(@isempty, lines));
  kColumns = 10;
  raw = cell(numel(lines), kColumns);
  for i = 1:numel(lines)
    fields = regexp(lines{i}, '\t', 'split');
    if numel(fields) ~= kColumns
      error('mfcc39:badOutdir', 'the report %s holds a line that is no row: %s', file, lines{i});
    end
    raw(i, :) = fields;
  end
  texts = cellfun(@unescape_field, raw(:, [1 2 4 5]), 'UniformOutput', false);
  numbers = num2cell(str2double(raw(:, 6:9)));
  report = struct('file', texts(:, 1), 'output', texts(:, 2), 'status', raw(:, 3), ...
                  'identifier', texts(:, 3), 'message', texts(:, 4), 'frames', numbers(:, 1), ...
                  'seconds', numbers(:, 2), 'fs', numbers(:, 3), 'peak', numbers(:, 4), ...
                  'sha256', raw(:, 10));
  report = reshape(report, [], 1);
end
