function [keys, matrices] = mfcc39_read_ark(file)
%MFCC39_READ_ARK  The matrices of a binary archive, or of the index that names them.
%   [KEYS, MATRICES] = MFCC39_READ_ARK(FILE) reads FILE, either an index (.scp: lines 'key
%   archive:offset', as feats.scp and cmvn.scp) whose matrices are read where each line points,
%   or an archive (.ark) read from its start. KEYS is a column cell array of the keys, in the
%   file's order; MATRICES a column cell array of the matrices, each transposed to one column per
%   row stored, so that features are 39 x T doubles as MFCC39 returns them (the speakers' CMVN
%   statistics of cmvn.scp 40 x 2: column 1 the sums of the 39 values over the speaker's frames
%   and then the frame count, column 2 the sums of their squares and then 0).
%
%   An archive entry is its key, a space, the marker \0B, 'FM ' (float32) or 'DM ' (float64), the
%   rows and the columns, each a byte 4 and a little-endian int32, then the values row after row,
%   little-endian: what mfcc39 corpus writes for 'ark' and for data directories, and what
%   recognisers' recipes read. A relative archive path in an index is relative to the current
%   folder. MFCC39_READ_ARK needs neither the command nor the module. The .npy and .mat outputs
%   need no reader of this package: load reads a MAT-file, and numpy.load a .npy file.
%
%   Errors: mfcc39:usage (not one argument), mfcc39:badFile (FILE or an archive cannot be read, a
%   line is not 'key archive:offset', or no binary FM or DM matrix is where it should be).
%
%   Example: the features and the statistics of a data directory's run
%     [keys, features] = mfcc39_read_ark('data/train_mfcc39/feats.scp');
%     [speakers, cmvn] = mfcc39_read_ark('data/train_mfcc39/cmvn.scp');
%     means = cmvn{1}(1:39, 1) / cmvn{1}(40, 1);
%
%   See also MFCC39, MFCC39_CORPUS.
  if nargin ~= 1
    error('mfcc39:usage', 'Usage: [keys, matrices] = mfcc39_read_ark(file)');
  end
  if isa(file, 'string')
    file = char(file);
  end
  if ~ischar(file) || isempty(file) || size(file, 1) ~= 1
    error('mfcc39:badFile', 'mfcc39_read_ark: the file must be named as text');
  end
  bytes = readBytes(file);
  if isIndex(bytes)
    [keys, matrices] = readIndex(file, bytes);
  else
    [keys, matrices] = readArchive(file, bytes);
  end
end

function bytes = readBytes(file)
  fid = fopen(file, 'r');
  if fid < 0
    error('mfcc39:badFile', 'mfcc39_read_ark: cannot read ''%s''', file);
  end
  bytes = fread(fid, Inf, 'uint8=>uint8')';
  fclose(fid);
end

% An index is text: no NUL byte in it; an archive holds one in every entry's marker.
function yes = isIndex(bytes)
  yes = ~any(bytes == 0);
end

function [keys, matrices] = readIndex(file, bytes)
  lines = regexp(char(bytes), '\r?\n', 'split');
  lines = lines(~cellfun(@isempty, lines));
  keys = cell(numel(lines), 1);
  matrices = cell(numel(lines), 1);
  archives = struct('path', {}, 'bytes', {});
  for i = 1:numel(lines)
    parts = regexp(lines{i}, '^(\S+)\s+(.+):(\d+)\s*$', 'tokens', 'once');
    if isempty(parts)
      error('mfcc39:badFile', 'mfcc39_read_ark: %s:%d is not a line ''key archive:offset''', ...
            file, i);
    end
    at = find(strcmp({archives.path}, parts{2}), 1);
    if isempty(at)
      archives(end + 1) = struct('path', parts{2}, 'bytes', readBytes(parts{2})); %#ok<AGROW>
      at = numel(archives);
    end
    keys{i} = parts{1};
    matrices{i} = matrixAt(archives(at).bytes, str2double(parts{3}) + 1, parts{2});
  end
end

function [keys, matrices] = readArchive(file, bytes)
  keys = {};
  matrices = {};
  at = 1;
  while at <= numel(bytes)
    space = find(bytes(at:end) == 32, 1) + at - 1;
    if isempty(space)
      error('mfcc39:badFile', 'mfcc39_read_ark: %s: an entry at byte %d has no key', file, at - 1);
    end
    keys{end + 1, 1} = char(bytes(at:space - 1)); %#ok<AGROW>
    [matrices{end + 1, 1}, at] = matrixAt(bytes, space + 1, file); %#ok<AGROW>
  end
end

% The matrix whose marker starts at bytes(at), transposed, and where the next entry starts.
function [matrix, next] = matrixAt(bytes, at, file)
  header = 15;
  if at + header - 1 > numel(bytes) || ~isequal(bytes(at:at + 1), uint8([0 'B'])) || ...
     bytes(at + 5) ~= 4 || bytes(at + 10) ~= 4
    error('mfcc39:badFile', 'mfcc39_read_ark: no binary matrix at offset %d of %s', at - 1, file);
  end
  token = char(bytes(at + 2:at + 4));
  rows = double(typecast(bytes(at + 6:at + 9), 'int32'));
  columns = double(typecast(bytes(at + 11:at + 14), 'int32'));
  switch token
    case 'FM '
      [type, size] = deal('single', 4);
    case 'DM '
      [type, size] = deal('double', 8);
    otherwise
      error('mfcc39:badFile', 'mfcc39_read_ark: no FM or DM matrix at offset %d of %s', ...
            at - 1, file);
  end
  first = at + header;
  next = first + rows * columns * size;
  if rows < 0 || columns < 0 || next - 1 > numel(bytes)
    error('mfcc39:badFile', 'mfcc39_read_ark: the matrix at offset %d of %s is cut short', ...
          at - 1, file);
  end
  values = typecast(bytes(first:next - 1), type);
  if isBigEndian()
    values = swapbytes(values);
  end
  matrix = reshape(double(values), columns, rows);
end

function yes = isBigEndian()
  [~, ~, endian] = computer();
  yes = endian == 'B';
end

%!error id=mfcc39:usage mfcc39_read_ark()
%!error id=mfcc39:badFile mfcc39_read_ark(tempname())
%!test
%! % An archive written here from the format's description: one FM entry of 2 x 3.
%! file = [tempname() '.ark'];
%! fid = fopen(file, 'w', 'ieee-le');
%! fwrite(fid, ['utt1 ' 0 'BFM ' 4], 'uint8');
%! fwrite(fid, 2, 'int32');
%! fwrite(fid, 4, 'uint8');
%! fwrite(fid, 3, 'int32');
%! fwrite(fid, [1 2 3; 4 5 6]', 'float32');
%! fclose(fid);
%! [keys, matrices] = mfcc39_read_ark(file);
%! delete(file);
%! assert(keys, {'utt1'});
%! assert(matrices, {[1 4; 2 5; 3 6]});
