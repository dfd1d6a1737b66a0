function [folder, cleanup] = decode_host_files(input, formats)
%DECODE_HOST_FILES  Copies that the engine reads of the files of INPUT that only this host reads.
%   [FOLDER, CLEANUP] = DECODE_HOST_FILES(INPUT, FORMATS) decodes, with audioread, every file below
%   the folder INPUT (or INPUT itself, a file) whose extension is one of FORMATS in any letter
%   case, into a copy in FOLDER at the file's path relative to INPUT: 64-bit floating-point WAV,
%   which holds audioread's values exactly, for the command's --decoded. CLEANUP removes FOLDER;
%   FOLDER is '' when there is no such file. A file that audioread cannot read gets no copy, and
%   the warning mfcc39:notDecoded names it: the engine then takes it only if it reads it itself.
  folder = '';
  cleanup = [];
  [paths, relative] = hostFiles(input, formats);
  if isempty(paths)
    return;
  end
  folder = tempname();
  mkdir(folder);
  cleanup = onCleanup(@() removeFolder(folder));
  for i = 1:numel(paths)
    copy = fullfile(folder, relative{i});
    try
      [samples, fs] = audioread(paths{i});
      if ~exist(fileparts(copy), 'dir')
        mkdir(fileparts(copy));
      end
      % audiowrite takes the format from the extension; the engine, from the contents.
      audiowrite([copy '.wav'], samples, fs, 'BitsPerSample', 64);
      movefile([copy '.wav'], copy);
    catch err
      warning('mfcc39:notDecoded', ['mfcc39_corpus: ''%s'' could not be decoded here, and is ' ...
              'left to the engine, which takes only formats of its own: %s'], paths{i}, ...
              err.message);
    end
  end
end

% The files of INPUT with one of the extensions, and their paths relative to it.
function [paths, relative] = hostFiles(input, formats)
  if exist(input, 'dir') ~= 7
    [~, name, extension] = fileparts(input);
    paths = {};
    relative = {};
    if any(strcmpi(extension(2:min(end, numel(extension))), formats))
      paths = {input};
      relative = {[name extension]};
    end
    return;
  end
  root = regexprep(input, '(.)[/\\]+$', '$1');
  if ispc()
    % MATLAB's dir walks with **; names compare without case on Windows.
    listing = [];
    for i = 1:numel(formats)
      listing = [listing; dir(fullfile(root, '**', ['*.' formats{i}]))]; %#ok<AGROW>
    end
    here = dir(root);
    base = here(1).folder;
    paths = fullfile({listing.folder}, {listing.name});
    relative = cellfun(@(p) p(numel(base) + 2:end), paths, 'UniformOutput', false);
    return;
  end
  names = strjoin(cellfun(@(f) ['-iname ' shell_word(['*.' f])], formats, ...
                          'UniformOutput', false), ' -o ');
  [~, found] = system(sprintf('find -L %s -type f \\( %s \\) 2>/dev/null', shell_word(root), ...
                              names));
  paths = regexp(found, '\n', 'split');
  paths = paths(~cellfun(@isempty, paths));
  relative = cellfun(@(p) p(numel(root) + 2:end), paths, 'UniformOutput', false);
end

function removeFolder(folder)
  if exist('OCTAVE_VERSION', 'builtin') ~= 0
    confirm_recursive_rmdir(false, 'local');
  end
  rmdir(folder, 's');
end
