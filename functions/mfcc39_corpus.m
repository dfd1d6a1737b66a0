function report = mfcc39_corpus(input, outdir, varargin)
%MFCC39_CORPUS  Feature files for a whole corpus: a folder or a list of audio files, in parallel.
%   REPORT = MFCC39_CORPUS(INPUT, OUTDIR) reads every audio file of INPUT with MFCC39_READ,
%   computes its features with MFCC39 and writes them under OUTDIR, at the file's path relative
%   to the input folder, with the extension replaced (.mat or .npy).
%   REPORT = MFCC39_CORPUS(INPUT, OUTDIR, NAME, VALUE, ...) sets the options below.
%
%   INPUT is one of
%     a folder      searched recursively for the audio files the host reads (wav, flac, ogg,
%                   oga, opus, au, snd, aif, aiff, aifc, caf, w64, rf64, mp3; in MATLAB also m4a
%                   and mp4; any letter case), taken in sorted order; other files are ignored;
%     a cell array  of file paths, relative to the current folder or absolute;
%     a text file   that lists one path per line, relative to the list's own folder or absolute.
%   Files of a list are placed under OUTDIR at their path relative to the list's common folder.
%
%   Options:
%     'format'     'mat' (the default): a MAT-file (version 6, uncompressed) that MATLAB, Octave
%                  and scipy.io.loadmat read, holding
%                    feature  39 x T single, the result of MFCC39 (lossless: every value is a
%                             single-precision number)
%                    fs       the sampling rate in hertz
%                    first    1 x T, the 1-based index of each frame's first sample
%                    window   samples per frame;  shift  samples from one frame to the next
%                    source   the path the features were computed from
%                  'npy': a NumPy array of float32, T x 39, one row per frame (numpy.load).
%     'channel'    the channel to read, as in MFCC39_READ (default 1).
%     'workers'    W, the number of processes. In Octave through the parallel package
%                  (Debian: octave-parallel), which MFCC39_CORPUS loads itself; in MATLAB
%                  through PARFOR on the current pool when the Parallel Computing Toolbox is
%                  present, else serially with a note. The default is every core where the
%                  package or toolbox exists, else 1. The results do not depend on W.
%     'shard'      [k K]: only the k-th of K parts of the sorted list (files k, k + K, k + 2K,
%                  ...), so that the K tasks of a job array cover every file exactly once.
%     'overwrite'  true to redo files whose output exists (default false).
%     'quiet'      true to print no progress (default false).
%
%   Each output is written under a temporary name (the output's name, the process id and '.part')
%   in its own folder and renamed when complete, so an interrupted run leaves no partial file
%   under a final name; a rerun removes such leftovers. A file whose output exists and is not
%   older than the file (to the second) is skipped, unless 'overwrite' is true. A file that
%   fails is recorded and the run goes on. Two inputs that would give the same output (a.wav and
%   a.flac) fail but the first.
%
%   REPORT is a struct array, one element per file (of the shard), with the fields
%     file        the input path
%     output      the feature file; '' when none was written
%     status      'ok', 'skipped' (output up to date), 'short' (shorter than one frame: no
%                 output) or 'failed'
%     identifier  for a failure, the error's identifier (such as mfcc39:badFile); else ''
%     message     for a failure, the error's message; else ''
%     frames      T; NaN when skipped or failed
%     seconds     the audio's duration in seconds; NaN when skipped or failed
%   The report is also written to OUTDIR as the tab-separated file mfcc39_corpus.tsv, or
%   mfcc39_corpus_shard_k_of_K.tsv for a shard (tabs and line breaks in it written as \t, \n).
%   While it runs, a line shows the files done, hours of audio, files per second and the time
%   left, in place on a terminal, otherwise once per tenth of the run (on workers, at most once
%   per round of chunks, 8 a worker); the run closes with a summary: files ok, skipped, short and
%   failed, hours of audio, wall time, times real time.
%
%   Errors: mfcc39:badInput (INPUT no folder, file or cell array of paths, or a list with no
%   file), mfcc39:badOption (an unknown option or a bad value), mfcc39:badOutdir (OUTDIR cannot
%   be made). Warning: mfcc39:noParallel (workers requested but no parallel support: serial).
%
%   Example: every file of a corpus, on every core, as NumPy arrays
%     report = mfcc39_corpus('corpus/wav', 'corpus/features', 'format', 'npy');
%     failed = report(strcmp({report.status}, 'failed'));
%
%   See also MFCC39, MFCC39_READ, MFCC39_FRAMES.
  opts = parseOptions(varargin);
  started = tic;
  [files, relative] = listInput(textOf(input), opts.octave);
  outdir = textOf(outdir);
  if ~ischar(outdir) || isempty(outdir) || size(outdir, 1) ~= 1
    error('mfcc39:badOutdir', 'mfcc39_corpus: the output folder must be given as text');
  end
  outdir = regexprep(outdir, '(?<=.)[/\\]+$', '');
  outputs = outputPaths(outdir, relative, opts.format);
  clash = duplicateOutputs(outputs);
  part = opts.shard(1):opts.shard(2):numel(files);
  files = files(part);
  outputs = outputs(part);
  clash = clash(part);
  tsv = [outdir filesep tsvName(opts.shard)];
  removeLeftovers(makeFolders(outdir, outputs), [outputs, {tsv}], opts.octave);

  [codes, failures] = runFiles(files, outputs, clash, opts, started);

  report = makeReport(files, outputs, codes, failures);
  writeTsv(report, tsv, opts);
  fprintf('%s\n', summaryLine(codes, toc(started)));
end

% The statuses of a file; the numeric results hold a status as its index in this list.
function names = statusNames()
  names = {'ok', 'skipped', 'short', 'failed'};
end

function code = statusCode(name)
  code = find(strcmp(statusNames(), name));
end

function opts = parseOptions(args)
  opts = struct('format', 'mat', 'channel', 1, 'workers', [], 'shard', [1 1], ...
                'overwrite', false, 'quiet', false);
  if mod(numel(args), 2) ~= 0
    error('mfcc39:badOption', 'mfcc39_corpus: options come as name, value pairs');
  end
  for i = 1:2:numel(args)
    name = textOf(args{i});
    value = textOf(args{i + 1});
    if ~ischar(name)
      error('mfcc39:badOption', 'mfcc39_corpus: an option name must be text');
    end
    switch lower(name)
      case 'format'
        if ~ischar(value) || ~any(strcmpi(value, {'mat', 'npy'}))
          error('mfcc39:badOption', 'mfcc39_corpus: ''format'' must be ''mat'' or ''npy''');
        end
        opts.format = lower(value);
      case 'channel'
        checkCount(value, 'channel');
        opts.channel = double(value);
      case 'workers'
        checkCount(value, 'workers');
        opts.workers = double(value);
      case 'shard'
        if ~isnumeric(value) || numel(value) ~= 2 || any(value ~= fix(value)) || ...
           value(1) < 1 || value(1) > value(2)
          error('mfcc39:badOption', 'mfcc39_corpus: ''shard'' must be [k K] with 1 <= k <= K');
        end
        opts.shard = double(value(:)');
      case {'overwrite', 'quiet'}
        if ~isscalar(value) || ~(islogical(value) || isnumeric(value))
          error('mfcc39:badOption', 'mfcc39_corpus: ''%s'' must be true or false', name);
        end
        opts.(lower(name)) = logical(value);
      otherwise
        error('mfcc39:badOption', 'mfcc39_corpus: unknown option ''%s''', name);
    end
  end
  opts.octave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
  if isempty(opts.workers)
    opts.workers = defaultWorkers(opts.octave, parallelSupport(opts.octave));
  elseif opts.workers > 1 && ~parallelSupport(opts.octave)
    warning('mfcc39:noParallel', ['mfcc39_corpus: %d workers asked for, but %s: ' ...
            'running serially'], opts.workers, noParallelReason(opts.octave));
    opts.workers = 1;
  end
end

% MATLAB's strings as character arrays (a string array as a cell array of them).
function value = textOf(value)
  if isa(value, 'string')
    if isscalar(value)
      value = char(value);
    else
      value = cellstr(value);
    end
  end
end

function checkCount(value, name)
  if ~isnumeric(value) || ~isscalar(value) || value ~= fix(value) || value < 1
    error('mfcc39:badOption', 'mfcc39_corpus: ''%s'' must be a whole number >= 1', name);
  end
end

function yes = parallelSupport(octave)
  if octave
    yes = ~isempty(pkg('list', 'parallel'));
  else
    yes = license('test', 'Distrib_Computing_Toolbox') && ~isempty(ver('parallel'));
  end
end

function reason = noParallelReason(octave)
  if octave
    reason = 'the parallel package is not installed (Debian: octave-parallel)';
  else
    reason = 'the Parallel Computing Toolbox is not available';
  end
end

function workers = defaultWorkers(octave, parallel)
  workers = 1;
  if ~parallel
    return;
  end
  if octave
    workers = nproc();
  else
    pool = gcp('nocreate');
    if isempty(pool)
      workers = feature('numcores');
    else
      workers = pool.NumWorkers;
    end
  end
end

% The files of INPUT (paths to read them by) and their paths relative to the output's root.
function [files, relative] = listInput(input, octave)
  if iscell(input)
    if ~iscellstr(input)
      error('mfcc39:badInput', 'mfcc39_corpus: a list of files must be a cell array of text');
    end
    [files, relative] = fromList(input(:)', pwd());
  elseif ischar(input) && isfolder(input)
    relative = sort(walk(input, '', octave));
    files = strcat({[input filesep]}, relative);
  elseif ischar(input) && isfile(input)
    lines = regexp(fileread(input), '\r?\n', 'split');
    lines = lines(~cellfun(@isempty, lines));
    [files, relative] = fromList(lines, fileparts(absolutePath(input, pwd())));
  else
    error('mfcc39:badInput', ['mfcc39_corpus: the input must be a folder, a text file that ' ...
          'lists files, or a cell array of paths: %s'], describe(input));
  end
end

function text = describe(value)
  if ischar(value)
    text = ['no such folder or file: ' value];
  else
    text = ['got a ' class(value)];
  end
end

% The audio files under FOLDER/SUB, recursively, as paths relative to FOLDER. The folders are
% walked here because Octave's dir matches ** one level deep only.
function found = walk(folder, sub, octave)
  if isempty(sub)
    [names, isdir] = folderEntries(folder, octave);
  else
    [names, isdir] = folderEntries([folder filesep sub], octave);
    names = strcat({[sub filesep]}, names);
  end
  extensions = regexprep(names, '^.*\.|^[^.]*$', '', 'once');
  found = names(~isdir & ismember(lower(extensions), audioExtensions(octave)));
  for d = find(isdir)
    found = [found, walk(folder, names{d}, octave)]; %#ok<AGROW>
  end
end

% The names in FOLDER but . and .., and which are folders. Octave's dir also formats each
% entry's date: on many workers that cost a tenth of the run, readdir and isfolder a sixth of it.
function [names, isdir] = folderEntries(folder, octave)
  if octave
    names = readdir(folder)';
    names = names(~strcmp(names, '.') & ~strcmp(names, '..'));
    isdir = isfolder(strcat({[folder filesep]}, names));
  else
    entries = dir(folder);
    names = {entries.name};
    isdir = [entries.isdir];
    keep = ~strcmp(names, '.') & ~strcmp(names, '..');
    names = names(keep);
    isdir = isdir(keep);
  end
  isdir = reshape(isdir, size(names));
end

% The extensions of the audio files the host's audioread reads.
function extensions = audioExtensions(octave)
  extensions = {'wav', 'flac', 'ogg', 'oga', 'opus', 'au', 'snd', 'aif', 'aiff', 'aifc', ...
                'caf', 'w64', 'rf64', 'mp3'};
  if ~octave
    extensions = [extensions, {'m4a', 'mp4'}];
  end
end

% Paths of a list (relative to BASE), sorted, and relative to their common folder.
function [files, relative] = fromList(paths, base)
  files = cell(size(paths));
  for i = 1:numel(paths)
    files{i} = absolutePath(paths{i}, base);
  end
  files = sort(files);
  if isempty(files)
    error('mfcc39:badInput', 'mfcc39_corpus: the list holds no file');
  end
  root = fileparts(files{1});
  for i = 2:numel(files)
    while ~isUnder(files{i}, root)
      parent = fileparts(root);
      if strcmp(parent, root)
        break;
      end
      root = parent;
    end
  end
  relative = cell(size(files));
  for i = 1:numel(files)
    relative{i} = files{i}(numel(root) + 1:end);
    relative{i} = regexprep(relative{i}, '^[/\\]+', '');
  end
end

function yes = isUnder(file, root)
  yes = strncmp(file, root, numel(root)) && ...
        (numel(file) > numel(root) && any(file(numel(root) + 1) == '/\') || ...
         any(root(end) == '/\'));
end

function path = absolutePath(path, base)
  path = strtrim(path);
  if ~(strncmp(path, '/', 1) || strncmp(path, '\', 1) || ...
       (numel(path) > 1 && path(2) == ':'))
    path = fullfile(base, path);
  end
  % Dots of the path's own folders go, so that common folders are found by their names.
  parts = regexp(path, '[/\\]', 'split');
  kept = {};
  for i = 1:numel(parts)
    if strcmp(parts{i}, '..') && numel(kept) > 1
      kept(end) = [];
    elseif ~strcmp(parts{i}, '.') && ~(isempty(parts{i}) && i > 1)
      kept{end + 1} = parts{i}; %#ok<AGROW>
    end
  end
  path = strjoin(kept, filesep);
end

% The output of each file: its path under OUTDIR, the extension (if any) replaced.
function outputs = outputPaths(outdir, relative, format)
  outputs = strcat({[outdir filesep]}, regexprep(relative, '(\.[^./\\]*)?$', ['.' format], ...
                                                  'once'));
end

% True for each output that an earlier file of the list already gives.
function clash = duplicateOutputs(outputs)
  clash = false(size(outputs));
  if numel(outputs) < 2
    return;
  end
  [sorted, order] = sort(outputs);
  same = [false, strcmp(sorted(2:end), sorted(1:end - 1))];
  clash(order(same)) = true;
end

% Makes the folders of the outputs, and returns them.
function folders = makeFolders(outdir, outputs)
  folders = unique([{outdir}, regexprep(outputs, '[/\\][^/\\]*$', '', 'once')]);
  for i = 1:numel(folders)
    if ~isfolder(folders{i})
      [done, message] = mkdir(folders{i});
      if ~done
        error('mfcc39:badOutdir', 'mfcc39_corpus: cannot make %s: %s', folders{i}, message);
      end
    end
  end
end

% Runs every file, serially or on the workers, with progress. CODES is n x 3: the status (an
% index into statusNames), T and seconds; FAILURES n x 2: identifier and message.
function [codes, failures] = runFiles(files, outputs, clash, opts, started)
  n = numel(files);
  codes = zeros(n, 3);
  failures = repmat({''}, n, 2);
  progress = startProgress(n, opts);
  opts.process = processId(opts.octave);
  if opts.workers <= 1 || n <= 1
    for i = 1:n
      [codes(i, :), failures(i, :)] = processFile(files{i}, outputs{i}, clash(i), opts);
      progress = showProgress(progress, i, codes, started);
    end
  else
    if opts.octave
      pkg('load', 'parallel');
    end
    % Files go in chunks, so that sending each costs the workers little, and rounds of chunks
    % give the progress a refresh between them (a run shorter than a round shows only its end:
    % a round must be long, each costing about 30 ms and its ragged end).
    kMostPerChunk = 64;     % files: a chunk of them takes a worker about a tenth of a second
    kChunksPerWorker = 8;   % per round: enough that the round's ragged end costs little
    chunk = max(1, min(kMostPerChunk, ceil(n / (kChunksPerWorker * opts.workers))));
    perRound = kChunksPerWorker * opts.workers * chunk;
    for first = 1:perRound:n
      last = min(n, first + perRound - 1);
      [codes(first:last, :), failures(first:last, :)] = runRound(files(first:last), ...
          outputs(first:last), clash(first:last), chunk, opts);
      progress = showProgress(progress, last, codes, started);
    end
  end
  endProgress(progress);
end

function [codes, failures] = runRound(files, outputs, clash, chunk, opts)
  starts = 1:chunk:numel(files);
  jobs = cell(1, numel(starts));
  for j = 1:numel(starts)
    k = starts(j):min(numel(files), starts(j) + chunk - 1);
    jobs{j} = {files(k), outputs(k), clash(k), opts};
  end
  results = cell(1, numel(jobs));
  if opts.octave
    % A handle to the function itself: the workers fail to load an anonymous one.
    results = parcellfun(opts.workers, @processChunk, jobs, 'UniformOutput', false, ...
                         'VerboseLevel', 0);
  else
    workers = opts.workers;
    parfor (j = 1:numel(jobs), workers)
      results{j} = processChunk(jobs{j});
    end
  end
  codes = zeros(0, 3);
  failures = cell(0, 2);
  for j = 1:numel(results)
    codes = [codes; results{j}{1}]; %#ok<AGROW>
    failures = [failures; results{j}{2}]; %#ok<AGROW>
  end
end

function result = processChunk(job)
  [files, outputs, clash, opts] = job{:};
  opts.process = processId(opts.octave);
  codes = zeros(numel(files), 3);
  failures = repmat({''}, numel(files), 2);
  for i = 1:numel(files)
    [codes(i, :), failures(i, :)] = processFile(files{i}, outputs{i}, clash(i), opts);
  end
  result = {codes, failures};
end

% The temporary name of an output while one process writes it: in the same folder, so that a
% rename completes it in one step, and the process's own, so that a worker of a killed run
% finishing its chunk cannot meet a rerun on the same name.
function name = partialName(output, process)
  name = sprintf('%s.%d.part', output, process);
end

% Removes the temporary files that interrupted runs left of OUTPUTS in FOLDERS.
function removeLeftovers(folders, outputs, octave)
  for i = 1:numel(folders)
    names = folderEntries(folders{i}, octave);
    names = names(~cellfun(@isempty, regexp(names, '\.[0-9]+\.part$', 'once')));
    if isempty(names)
      continue;
    end
    paths = strcat({[folders{i} filesep]}, names);
    stale = paths(ismember(regexprep(paths, '\.[0-9]+\.part$', '', 'once'), outputs));
    for j = 1:numel(stale)
      removeFile(stale{j}, octave);
    end
  end
end

function process = processId(octave)
  if octave
    process = getpid();
  else
    process = feature('getpid');
  end
end

% One file: its status code, T and seconds, and for a failure the identifier and message.
function [code, failure] = processFile(file, output, clash, opts)
  failure = {'', ''};
  partial = partialName(output, opts.process);
  if clash
    code = [statusCode('failed') NaN NaN];
    failure = {'mfcc39:duplicateOutput', ...
               ['mfcc39_corpus: an earlier file of the list also gives ' output]};
    return;
  end
  % The output first: on a first run it is missing, and the input's time is not needed.
  if ~opts.overwrite
    outputTime = modificationTime(output, opts.octave);
    if ~isnan(outputTime) && outputTime >= modificationTime(file, opts.octave)
      code = [statusCode('skipped') NaN NaN];
      return;
    end
  end
  try
    [wave, fs] = mfcc39_read(file, opts.channel);
    feature = mfcc39(wave, fs);
    frames = size(feature, 2);
    seconds = numel(wave) / fs;
    if frames == 0
      code = [statusCode('short') 0 seconds];
      return;
    end
    try
      if strcmp(opts.format, 'mat')
        [first, window, shift] = mfcc39_frames(frames, fs);  % the MAT-file alone keeps them
        writeMat(partial, single(feature), fs, first, window, shift, file);
      else
        writeNpy(partial, feature);
      end
      replaceFile(partial, output, opts.octave);
    catch err
      removeFile(partial, opts.octave);
      rethrow(err);
    end
    code = [statusCode('ok') frames seconds];
  catch err
    code = [statusCode('failed') NaN NaN];
    identifier = err.identifier;
    if isempty(identifier)
      identifier = 'mfcc39:fileFailed';
    end
    failure = {identifier, err.message};
  end
end

function writeMat(file, feature, fs, first, window, shift, source) %#ok<INUSD> saved by name
  % Version 6 is uncompressed: compressing costs more than the features themselves.
  save(file, 'feature', 'fs', 'first', 'window', 'shift', 'source', '-v6');
end

% A NumPy .npy file (format 1.0) of float32, T x 39 in row order: the 39 x T values of FEATURE
% in column order are exactly that.
function writeNpy(file, feature)
  kNpyAlignment = 64;  % bytes the header (magic and length included) is padded to
  dict = sprintf('{''descr'': ''<f4'', ''fortran_order'': False, ''shape'': (%d, %d), }', ...
                 size(feature, 2), size(feature, 1));
  preamble = 10;  % the magic string, the version and the header length
  padding = kNpyAlignment - mod(preamble + numel(dict) + 1, kNpyAlignment);
  header = [dict, repmat(' ', 1, mod(padding, kNpyAlignment)), char(10)];
  fid = fopen(file, 'w', 'ieee-le');
  if fid < 0
    error('mfcc39:writeFailed', 'mfcc39_corpus: cannot write %s', file);
  end
  closer = onCleanup(@() fclose(fid));
  fwrite(fid, [147, double('NUMPY'), 1, 0], 'uint8');
  fwrite(fid, numel(header), 'uint16');
  fwrite(fid, header, 'char');
  if fwrite(fid, feature, 'float32') ~= numel(feature)
    error('mfcc39:writeFailed', 'mfcc39_corpus: cannot write %s', file);
  end
  clear closer;
end

% Seconds since the epoch at which FILE was last changed; NaN when it does not exist.
function t = modificationTime(file, octave)
  if octave
    [info, err] = stat(file);
    if err == 0
      t = info.mtime;
    else
      t = NaN;
    end
  else
    info = dir(file);
    if numel(info) == 1 && ~info.isdir
      t = round(info.datenum * 86400);
    else
      t = NaN;
    end
  end
end

function removeFile(file, octave)
  if octave
    [~, ~] = unlink(file);
  elseif exist(file, 'file') == 2
    delete(file);
  end
end

% Renames the complete temporary file over the final name in one step.
function replaceFile(partial, output, octave)
  if octave
    [err, message] = rename(partial, output);
    done = err == 0;
  else
    [done, message] = movefile(partial, output, 'f');
  end
  if ~done
    error('mfcc39:writeFailed', 'mfcc39_corpus: cannot rename %s to %s: %s', partial, ...
          output, message);
  end
end

function report = makeReport(files, outputs, codes, failures)
  names = statusNames();
  written = codes(:, 1) == statusCode('ok') | codes(:, 1) == statusCode('skipped');
  outputs(~written) = {''};
  report = struct('file', files(:)', 'output', outputs(:)', 'status', names(codes(:, 1)), ...
                  'identifier', failures(:, 1)', 'message', failures(:, 2)', ...
                  'frames', num2cell(codes(:, 2))', 'seconds', num2cell(codes(:, 3))');
  report = reshape(report, [], 1);
end

function name = tsvName(shard)
  if shard(2) == 1
    name = 'mfcc39_corpus.tsv';
  else
    name = sprintf('mfcc39_corpus_shard_%d_of_%d.tsv', shard(1), shard(2));
  end
end

% The report as a table, one line per file, written whole under a temporary name first.
function writeTsv(report, file, opts)
  clean = @(text) strrep(strrep(strrep(strrep(text, '\', '\\'), sprintf('\t'), '\t'), ...
                        sprintf('\r'), '\r'), sprintf('\n'), '\n');
  table = [clean({report.file}); clean({report.output}); {report.status}; ...
           {report.identifier}; clean({report.message}); numbers([report.frames]); ...
           numbers([report.seconds])];
  partial = partialName(file, processId(opts.octave));
  fid = fopen(partial, 'w');
  if fid < 0
    error('mfcc39:badOutdir', 'mfcc39_corpus: cannot write %s', partial);
  end
  fprintf(fid, 'file\toutput\tstatus\tidentifier\tmessage\tframes\tseconds\n');
  if ~isempty(table)
    fprintf(fid, '%s\t%s\t%s\t%s\t%s\t%s\t%s\n', table{:});
  end
  fclose(fid);
  replaceFile(partial, file, opts.octave);
end

% Each value as text that reads back exactly; NaN as nothing.
function texts = numbers(values)
  texts = regexp(sprintf('%.17g\n', values), '\n', 'split');
  texts = regexprep(texts(1:end - 1), '^NaN$', '');
end

% Seconds of audio of the files done so far that were read: those ok or short.
function seconds = audioSeconds(codes)
  read = codes(:, 1) == statusCode('ok') | codes(:, 1) == statusCode('short');
  seconds = sum(codes(read, 3));
end

function line = summaryLine(codes, wall)
  names = statusNames();
  counts = zeros(1, numel(names));
  for s = 1:numel(names)
    counts(s) = sum(codes(:, 1) == s);
  end
  audio = audioSeconds(codes);
  line = sprintf(['mfcc39_corpus: %d ok, %d skipped, %d short, %d failed; %.3f h of audio ' ...
                  'in %.1f s, %.0f times real time'], counts, audio / 3600, wall, ...
                 audio / max(wall, eps));
end

% Progress: at most a few refreshes a second in place on a terminal, else a line per tenth.
function progress = startProgress(total, opts)
  kRefreshSeconds = 0.25;  % the shortest time between two refreshes on a terminal
  progress = struct('show', ~opts.quiet && total > 0, 'total', total, 'inPlace', false, ...
                    'octave', opts.octave, 'refresh', kRefreshSeconds, 'last', -Inf, ...
                    'tenth', 0, 'width', 0);
  if progress.show
    progress.inPlace = onTerminal(opts.octave);
  end
end

function yes = onTerminal(octave)
  if octave
    % Octave says nothing of its standard output; a shell it starts inherits it.
    yes = system('test -t 1') == 0;
  else
    yes = usejava('desktop');
  end
end

function progress = showProgress(progress, done, codes, started)
  if ~progress.show
    return;
  end
  wall = toc(started);
  if progress.inPlace
    if wall - progress.last < progress.refresh && done < progress.total
      return;
    end
  else
    tenth = floor(10 * done / progress.total);
    if tenth <= progress.tenth
      return;
    end
    progress.tenth = tenth;
  end
  progress.last = wall;
  audio = audioSeconds(codes(1:done, :));
  rate = done / max(wall, eps);
  line = sprintf('mfcc39_corpus: %d of %d files, %.3f h of audio, %.1f files/s, %s left', ...
                 done, progress.total, audio / 3600, rate, ...
                 timeText((progress.total - done) / max(rate, eps)));
  if progress.inPlace
    % A terminal goes back with a carriage return; MATLAB's desktop only with backspaces.
    if progress.octave
      back = sprintf('\r');
    else
      back = repmat(sprintf('\b'), 1, progress.width);
    end
    fprintf('%s%s%s', back, line, repmat(' ', 1, max(0, progress.width - numel(line))));
    progress.width = max(progress.width, numel(line));
  else
    fprintf('%s\n', line);
  end
end

function endProgress(progress)
  if progress.show && progress.inPlace
    fprintf('\n');
  end
end

function text = timeText(seconds)
  if seconds < 60
    text = sprintf('%.0f s', seconds);
  elseif seconds < 3600
    text = sprintf('%d min %02.0f s', floor(seconds / 60), mod(seconds, 60));
  else
    text = sprintf('%d h %02d min', floor(seconds / 3600), floor(mod(seconds, 3600) / 60));
  end
end

%!function removeFolders(folders)
%!  confirm_recursive_rmdir(false, 'local');
%!  for i = 1:numel(folders)
%!    if exist(folders{i}, 'dir')
%!      rmdir(folders{i}, 's');
%!    end
%!  end
%!endfunction

% A small corpus that the host writes: a file at the top and one in a subfolder, a file shorter
% than one frame, a .wav that is not audio, and a text file to be ignored. Each output holds the
% module's result for its file; a rerun skips every file it wrote.
%!test
%! root = tempname();
%! out = tempname();
%! cleanup = onCleanup(@() removeFolders({root, out}));
%! mkdir(fullfile(root, 'sub'));
%! audiowrite(fullfile(root, 'a.wav'), int16(mod((0:15999)' * 7919, 65536) - 32768), 16000);
%! stereo = int16(mod((0:7999)' * [263 797], 65536) - 32768);
%! audiowrite(fullfile(root, 'sub', 'b.wav'), stereo, 8000);
%! audiowrite(fullfile(root, 'short.wav'), zeros(100, 1), 16000);
%! fid = fopen(fullfile(root, 'bad.wav'), 'w');
%! fprintf(fid, 'not audio\n');
%! fclose(fid);
%! fid = fopen(fullfile(root, 'notes.txt'), 'w');
%! fprintf(fid, 'not a sound file\n');
%! fclose(fid);
%! evalc('report = mfcc39_corpus(root, out, ''workers'', 1, ''quiet'', true);');  % its summary line
%! [~, names] = cellfun(@fileparts, {report.file}, 'UniformOutput', false);
%! [names, order] = sort(names);
%! report = report(order);
%! assert(isequal(names, {'a', 'b', 'bad', 'short'}));
%! assert(isequal({report.status}, {'ok', 'ok', 'failed', 'short'}));
%! assert(strcmp(report(3).identifier, 'mfcc39:badFile'));
%! for i = 1:2
%!   [wave, fs] = mfcc39_read(report(i).file);
%!   saved = load(report(i).output);
%!   assert(isa(saved.feature, 'single') && isequal(double(saved.feature), mfcc39(wave, fs)));
%!   assert(saved.fs == fs && isequal(saved.first, mfcc39_frames(size(saved.feature, 2), fs)));
%!   assert(report(i).frames == size(saved.feature, 2));
%! end
%! assert(strcmp(report(2).output, fullfile(out, 'sub', 'b.mat')));
%! evalc('again = mfcc39_corpus(root, out, ''workers'', 1, ''quiet'', true);');
%! assert(sum(strcmp({again.status}, 'skipped')) == 2);

%!error id=mfcc39:badOption mfcc39_corpus(tempdir(), tempname(), 'format', 'csv')
%!error id=mfcc39:badOption mfcc39_corpus(tempdir(), tempname(), 'workers')
%!error id=mfcc39:badOption mfcc39_corpus(tempdir(), tempname(), 'shard', [3 2])
%!error id=mfcc39:badOption mfcc39_corpus(tempdir(), tempname(), 'colour', 'red')
%!error id=mfcc39:badInput mfcc39_corpus(fullfile(tempdir(), 'no such folder'), tempname())
%!error id=mfcc39:badInput mfcc39_corpus({1, 2}, tempname())
