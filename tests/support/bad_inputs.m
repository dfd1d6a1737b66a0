function cases = bad_inputs()
% BAD_INPUTS  The table of bad inputs (bad_inputs.txt, beside this file) as arguments of a real
% host: an n x 4 cell array of {name, wave, fs, identifier}, one row per case. The cases whose
% arrays only a stand-in host can make (an "unread" array) are left out.
  text = fileread(fullfile(fileparts(mfilename('fullpath')), 'bad_inputs.txt'));
  lines = strsplit(text, char(10));
  cases = cell(0, 4);
  for i = 1:numel(lines)
    line = strtrim(lines{i});
    if isempty(line) || line(1) == '#'
      continue;
    end
    fields = strtrim(strsplit(line, '|'));
    if numel(fields) ~= 4
      error('bad_inputs:format', 'bad_inputs.txt line %d is not a case: %s', i, line);
    end
    if strncmp(fields{2}, 'unread', 6)
      continue;
    end
    cases(end+1, :) = {fields{1}, argument(fields{2}, true), argument(fields{3}, false), ...
                       fields{4}};
  end
end

function w = goodWave()
  w = mod(37 * (0:1599), 64);
end

function a = argument(field, isWave)
  words = strsplit(field, ' ');
  words = words(~cellfun('isempty', words));
  switch words{1}
    case 'complex'
      a = complex(argument(strjoin(words(2:end), ' '), isWave), 1);
      return;
    case 'sparse'
      a = sparse(argument(strjoin(words(2:end), ' '), isWave));
      return;
  end
  if numel(words) == 1
    if strcmp(words{1}, 'good')
      if isWave
        a = goodWave();
      else
        a = 16000;
      end
    else
      a = str2double(words{1});
    end
  elseif strcmp(words{1}, 'values')
    a = str2double(words(2:end));
  elseif strcmp(words{2}, 'with')
    % Through a double: the table's 64-bit values are exact in one, or saturate to the class's
    % end as the digits say (2^64 - 1 reads as 2^64, which becomes intmax('uint64')).
    a = goodWave();
    a(701) = str2double(words{3});
    a = cast(a, words{1});
  else
    rows = str2double(words{2});
    columns = str2double(words{3});
    switch words{1}
      case 'double'
        a = zeros(rows, columns);
      case 'char'
        a = repmat('a', rows, columns);
      case 'logical'
        a = false(rows, columns);
      case 'cell'
        a = cell(rows, columns);
      case 'struct'
        a = repmat(struct(), rows, columns);
      case 'function'
        a = @sin;
      otherwise
        error('bad_inputs:format', 'no array of class %s', words{1});
    end
  end
end
