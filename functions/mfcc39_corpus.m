function report = mfcc39_corpus(input, outdir, varargin)
%MFCC39_CORPUS  Feature files for a whole corpus: a folder or a list of audio files, on every core.
%   REPORT = MFCC39_CORPUS(INPUT, OUTDIR) computes the features of every audio file of INPUT and
%   writes them under OUTDIR, at the file's key (its path relative to the input's root, without
%   its extension) with .mat or .npy appended, or into one archive.
%   REPORT = MFCC39_CORPUS(INPUT, OUTDIR, NAME, VALUE, ...) sets the options below.
%
%   The work is done by the command mfcc39 (the corpus engine, on threads of its own): the same
%   files, reports and digests as the command and Python's mfcc39.corpus give for the same
%   options. The function finds it through MFCC39_COMMAND, beside itself (the Octave package and
%   the CMake build put it there) or on the system's path, runs it as a process of its own and
%   reads the account of the run that it writes (its JSON lines); its progress shows as it runs,
%   and Ctrl-C stops it cleanly. In MATLAB, the m4a and mp4 files of a folder or an m4a or mp4
%   file given alone (formats that only the host's audioread reads) are decoded here into
%   temporary copies that the engine reads in their place (its --decoded); their outputs, rows and
%   freshness stay theirs. One that audioread cannot read is left out, with the warning
%   mfcc39:notDecoded; in a list or a cell array such files fail as files that are not audio.
%
%   INPUT is one of
%     a folder      searched recursively for audio files (wav, flac, ogg, oga, opus, au, snd,
%                   aif, aiff, aifc, caf, w64, rf64, mp3, sph; in MATLAB also m4a and mp4; any
%                   letter case), each folder once, where it really is when a symlink leads to
%                   it too; other files are left out, and counted in the closing line;
%     a text file   that lists one path per line, relative to the list's own folder or absolute
%                   (blank lines and lines starting with # are skipped);
%     an audio file a corpus of one;
%     a cell array  of file paths, relative to the current folder or absolute;
%     a data directory  a folder holding wav.scp (or wav.scp itself), as recognisers' recipes
%                   write it: 'REC PATH' lines (PATH relative to the current folder) or 'REC
%                   COMMAND |' (run by /bin/sh -c, its standard output the audio), with segments
%                   ('UTT REC START END' seconds: samples round(START * fs) ... round(END * fs) -
%                   1, rounded to the nearest, halves to even; END -1 the end), utt2spk or spk2utt
%                   when there. OUTDIR becomes a data directory: feats.ark and feats.scp sorted by
%                   key, utt2num_frames, utt2dur, the speakers' CMVN statistics cmvn.ark and
%                   cmvn.scp, and copies of its text files. Bad lines fail before any work
%                   (mfcc39:badInput, naming file and line).
%   Keys and places depend on the file and INPUT alone: a file's relative path is its path below
%   the root, which is the folder walked, a list's own folder, a single file's folder, or for a
%   cell array the current folder ('root' sets it for a list or a cell array); a file outside the
%   root keeps its absolute path, without the leading /. Its key is the relative path without the
%   extension. Files are taken in the order of the bytes of their keys (as LC_ALL=C sort orders
%   them), the same everywhere.
%
%   Options:
%     'format'     'mat' (the default; 'ark' for a data directory): a MAT-file (version 5, uncompressed) that MATLAB, Octave
%                  and scipy.io.loadmat read, holding
%                    feature  39 x T single, the result of MFCC39 (lossless: every value is a
%                             single-precision number)
%                    fs       the sampling rate in hertz
%                    first    1 x T, the 1-based index of each frame's first sample
%                    window   samples per frame;  shift  samples from one frame to the next
%                    source   the input the features were computed from, as the
%                             report's file names it
%                  'npy': a NumPy array of float32, T x 39, one row per frame (numpy.load).
%                  'ark': one binary archive of T x 39 float matrices per run or shard,
%                  OUTDIR/mfcc39_corpus.ark, with its index mfcc39_corpus.scp ("key path:offset"
%                  lines, the offset that of the matrix's binary marker past its key). A key
%                  with whitespace or control bytes, or that is not UTF-8, fails its file
%                  (mfcc39:badKey): a recipe cannot read it. A rerun that writes the archive
%                  anew names it mfcc39_corpus.TOKEN.ark and removes the old one, so that an
%                  older copy of the index fails rather than read another matrix.
%     'channel'    the channel to read, as in MFCC39_READ (default 1), or 'mean': the mean of
%                  every channel, by MFCC39_READ's rule.
%     'normalise'  'none' (the default) or 'peak': each file scaled so that its largest sample
%                  reaches full scale before its top 8 bits are taken (a second decoding pass).
%     'workers'    W threads (default: every processor the process may run on). The outputs,
%                  the report and the digests do not depend on W.
%     'shard'      [k K]: only files k, k + K, k + 2K, ... of the sorted list, so that the K tasks
%                  of a job array cover every file exactly once.
%     'overwrite'  true to redo files whose output is up to date (default false).
%     'quiet'      true to print no progress (default false; the closing summary stays).
%     'root'       the folder that the keys of a list's or a cell array's files are relative to.
%     'keepExtension'  true to keep each file's extension in its key and output name (a.wav
%                  gives a.wav.mat), for a corpus that holds one recording in two formats.
%
%   Nothing is lost and nothing is half-written. Each output is written under a temporary name
%   and renamed when complete; a run that is killed leaves no partial file under a final name, and
%   the next run removes its leftovers. A rerun skips every file whose output was made from this
%   very input (its resolved path, device and inode, size and time) with the same options, and
%   reports it as the run that made it did. A file that fails is recorded with its error's
%   identifier and message and the run goes on; a file shorter than one frame gets the status
%   'short' and no output. Two inputs that would give the same key (a.wav and a.flac) fail but the
%   first (mfcc39:duplicateOutput), which the message names, and so do outputs that differ only in
%   letter case or Unicode normalisation (A.mat and a.mat), one file where a file system folds
%   names.
%
%   REPORT is a struct array, one element per file (of the shard), every number at full
%   precision (as Python's mfcc39.corpus gives it; the TSV rounds the peak), with the fields
%     file        the file's path relative to the root (absolute when outside it)
%     key         its key ('' for a folder that could not be read)
%     output      the feature file below OUTDIR (for 'ark' the archive's name; its index gives
%                 each entry's offset); '' when none was written
%     status      'ok', 'skipped' (output up to date), 'short' or 'failed'
%     identifier  for a failure, the error's identifier (such as mfcc39:badFile); else ''
%     message     for a failure, the error's message; for a file shorter than its header
%                 declares, a note; else ''
%     frames      T; NaN when failed
%     seconds     the audio's duration in seconds; NaN when failed
%     fs          the sampling rate in hertz; NaN when failed
%     peak        the largest sample in dB of full scale (-Inf for silence); NaN when failed
%     sha256      the SHA-256 of the features as little-endian float32 in frame order, as
%                 hash('sha256', char(typecast(single(feature(:))', 'uint8'))) gives it in Octave
%                 (for a file shorter than one frame, that of no bytes, e3b0c442...b855)
%   The command writes it to OUTDIR as the tab-separated file mfcc39_corpus.tsv, or
%   mfcc39_corpus_shard_k_of_K.tsv for a shard (tab, line break, backslash and bytes that are not
%   UTF-8 written as \t, \n, \\ and \xHH).
%
%   Errors: mfcc39:badInput (INPUT no folder, file or cell array of paths, or a list with no
%   file), mfcc39:noFiles (INPUT a folder that holds no audio file: the message names the
%   extensions taken and the files left out), mfcc39:badOption (an unknown option or a bad
%   value), mfcc39:badOutdir (OUTDIR cannot be made or written, or another run writes its plan or
%   some of its output files there now), mfcc39:noCommand (no command mfcc39 found),
%   mfcc39:stopped (stopped by Ctrl-C or a signal, after the command cleaned up),
%   mfcc39:commandFailed (the command ended without the account of its run: killed, or not the
%   release of these functions).
%
%   Warning: mfcc39:quietAudio, once, when some file read without normalisation peaks below
%   -20 dBFS, so that its features describe mostly the rounding to 8 bits; its row's message
%   says so. 'normalise', 'peak' brings each file to full scale.
%   Warning: mfcc39:reportRemoved, when the run redid outputs that the report of another run into
%   OUTDIR vouched for (the whole corpus's or a shard's, made with other options), and so removed
%   that report: 'the report mfcc39_corpus.tsv of another run is removed: 150 of its outputs were
%   redone'. That run's rerun redoes those files and writes its report anew.
%
%   Example: every file of a corpus, on every core, as NumPy arrays
%     report = mfcc39_corpus('corpus/wav', 'corpus/features', 'format', 'npy');
%     failed = report(strcmp({report.status}, 'failed'));
%
%   Example: a data directory in and out, and its archive and statistics read back
%     report = mfcc39_corpus('data/train', 'data/train_mfcc39');
%     [keys, features] = mfcc39_read_ark('data/train_mfcc39/feats.scp');
%     [speakers, cmvn] = mfcc39_read_ark('data/train_mfcc39/cmvn.scp');
%
%   Example: a Slurm job array, task k of K, then once all are done the command alone merges them
%     report = mfcc39_corpus('data/train', 'data/train_mfcc39', 'shard', [k K]);
%     % then, in the shell: mfcc39 combine data/train_mfcc39
%
%   See also MFCC39, MFCC39_READ, MFCC39_FRAMES, MFCC39_READ_ARK.
  if nargin < 2
    error('mfcc39:usage', ['Usage: report = mfcc39_corpus(input, outdir)\n' ...
          '       report = mfcc39_corpus(input, outdir, name, value, ...)']);
  end
  opts = parseOptions(varargin);
  [source, listCleanup] = inputArgument(textOf(input)); % removes a list it wrote
  if isempty(opts.root) && ~isempty(listCleanup)
    opts.root = pwd(); % a cell array's paths are relative to the current folder
  end
  outdir = textOf(outdir);
  if ~ischar(outdir) || isempty(outdir) || size(outdir, 1) ~= 1 || any(outdir == char(0))
    error('mfcc39:badOutdir', 'mfcc39_corpus: the output folder must be given as text');
  end
  command = engine_command();
  if isempty(command)
    error('mfcc39:noCommand', ['mfcc39_corpus: the command mfcc39 was not found: build it ' ...
          'with CMake (it needs libsndfile, libmatio, OpenSSL and CLI11), install the Octave ' ...
          'package where those are installed, or name it in MFCC39_COMMAND']);
  end
  channel = opts.channel;
  if ~ischar(channel)
    channel = sprintf('%d', channel);
  end
  words = {'corpus', '--channel', channel, '--normalise', opts.normalise, '--shard', ...
           sprintf('%d/%d', opts.shard)};
  if ~isempty(listCleanup)
    words{end + 1} = '--null'; % the list it wrote: each path ends with a NUL byte
  end
  if ~isempty(opts.format)
    words = [words, {'--format', opts.format}];
  end
  if ~isempty(opts.workers)
    words = [words, {'--workers', sprintf('%d', opts.workers)}];
  end
  if opts.overwrite
    words{end + 1} = '--overwrite';
  end
  if opts.quiet
    words{end + 1} = '--quiet';
  end
  if ~isempty(opts.root)
    words{end + 1} = ['--root=' opts.root]; % a value that begins with '-' stays the value
  end
  if opts.keepExtension
    words{end + 1} = '--keep-extension';
  end
  hosts = host_formats();
  if ~isempty(hosts) && isempty(listCleanup)
    [copies, copiesCleanup] = decode_host_files(source, hosts); %#ok<ASGLU> removes the copies
    if ~isempty(copies)
      words{end + 1} = ['--decoded=' copies];
    end
  end
  batch = keepNoWorkspace(); %#ok<NASGU> restores Octave's settings when the function ends

  records = run_command(command, words, {source, outdir}, 'mfcc39_corpus');
  summary = records{end};
  if ~strcmp(summary.type, 'summary')
    error('mfcc39:commandFailed', 'mfcc39_corpus: the command %s ended without its summary', ...
          command);
  end
  if isempty(summary.report)
    error('mfcc39:badOutdir', 'mfcc39_corpus: the report could not be written: %s', ...
          summary.error);
  end
  report = reportOf(records);
  for removed = summary.reportsRemoved(:)'
    if removed.redone == 1
      redone = '1 of its outputs was';
    else
      redone = sprintf('%d of its outputs were', removed.redone);
    end
    warning('mfcc39:reportRemoved', ...
            'mfcc39_corpus: the report %s of another run is removed: %s redone', ...
            removed.report, redone);
  end
  if summary.quiet > 0
    if summary.quiet == 1
      files = '1 file is';
    else
      files = sprintf('%d files are', summary.quiet);
    end
    warning('mfcc39:quietAudio', ['mfcc39_corpus: %s quiet: their features describe mostly ' ...
            'the rounding to 8 bits, as each row''s message says (mfcc39:quietAudio); ' ...
            '''normalise'', ''peak'' brings each to full scale'], files);
  end
end

function opts = parseOptions(args)
  opts = struct('format', '', 'channel', 1, 'normalise', 'none', 'workers', [], ...
                'shard', [1 1], 'overwrite', false, 'quiet', false, 'root', '', ...
                'keepExtension', false);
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
      case {'format', 'normalise'}
        opts.(lower(name)) = word(value, name);
      case 'channel'
        if ~(ischar(value) && strcmp(value, 'mean')) && (~isnumeric(value) || ...
            ~isreal(value) || ~isscalar(value) || value ~= fix(value) || value < 1 || ...
            value > intmax('int32'))
          error('mfcc39:badOption', ['mfcc39_corpus: ''channel'' must be ''mean'' or a ' ...
                'whole number >= 1']);
        end
        if isnumeric(value)
          value = double(value);
        end
        opts.channel = value;
      case 'workers'
        if ~isnumeric(value) || ~isreal(value) || ~isscalar(value) || value ~= fix(value) || ...
           value < 1 || value > intmax('int32')
          error('mfcc39:badOption', 'mfcc39_corpus: ''%s'' must be a whole number >= 1', name);
        end
        opts.(lower(name)) = double(value);
      case 'shard'
        if ~isnumeric(value) || ~isreal(value) || numel(value) ~= 2 || ...
           any(value ~= fix(value)) || value(1) < 1 || value(1) > value(2) || ...
           value(2) > intmax('int32')
          error('mfcc39:badOption', 'mfcc39_corpus: ''shard'' must be [k K] with 1 <= k <= K');
        end
        opts.shard = double(value(:)');
      case {'overwrite', 'quiet', 'keepextension'}
        if ~isscalar(value) || ~(islogical(value) || (isnumeric(value) && isreal(value) && ...
                                                      (value == 0 || value == 1)))
          error('mfcc39:badOption', 'mfcc39_corpus: ''%s'' must be true or false', name);
        end
        if strcmpi(name, 'keepextension')
          opts.keepExtension = logical(value);
        else
          opts.(lower(name)) = logical(value);
        end
      case 'root'
        if ~ischar(value) || isempty(value) || size(value, 1) ~= 1 || any(value == char(0))
          error('mfcc39:badOption', 'mfcc39_corpus: ''root'' must be a folder''s path as text');
        end
        opts.root = value;
      otherwise
        error('mfcc39:badOption', 'mfcc39_corpus: unknown option ''%s''', name);
    end
  end
end

% A word the command takes as it is, in lower case; the command checks that it names one of the
% values it knows, and says which.
function value = word(value, name)
  if ~ischar(value) || size(value, 1) ~= 1
    error('mfcc39:badOption', 'mfcc39_corpus: ''%s'' must be text', name);
  end
  value = lower(value);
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

% What the command takes as INPUT: the path as given, or for a cell array of paths a list file of
% them (the command's --null: each path absolute and ended by a NUL byte, passed exactly as it is,
% spaces, '#' and line breaks and all), which CLEANUP removes.
function [source, cleanup] = inputArgument(input)
  cleanup = [];
  if ischar(input) && size(input, 1) == 1 && ~isempty(input) && ~any(input == char(0))
    source = input;
    return;
  end
  if ~iscell(input) || ~iscellstr(input)
    error('mfcc39:badInput', ['mfcc39_corpus: the input must be a folder, a text file that ' ...
          'lists files, an audio file or a cell array of paths, not a %s'], class(input));
  end
  if isempty(input)
    error('mfcc39:badInput', 'mfcc39_corpus: the list holds no file');
  end
  bytes = cell(size(input));
  for i = 1:numel(input)
    path = input{i};
    if isempty(path) || size(path, 1) ~= 1 || any(path == char(0))
      error('mfcc39:badInput', 'mfcc39_corpus: a path of the list is empty or holds NUL');
    end
    if ~(path(1) == '/' || (ispc() && numel(path) > 1 && path(2) == ':'))
      path = [pwd() filesep() path]; % joined as it is: fullfile would tidy it
    end
    if exist('OCTAVE_VERSION', 'builtin') ~= 0
      bytes{i} = [uint8(path), uint8(0)]; % Octave's text is its bytes
    else
      bytes{i} = [unicode2native(path, 'UTF-8'), uint8(0)]; % untested: no MATLAB here
    end
  end
  source = [tempname() '.list'];
  fid = fopen(source, 'w');
  fwrite(fid, [bytes{:}], 'uint8');
  fclose(fid);
  cleanup = onCleanup(@() delete(source));
end

% Octave writes its workspace to octave-workspace when a batch job's time limit sends SIGTERM or
% SIGHUP: not while a corpus runs. The returned object restores the settings when it goes.
function restore = keepNoWorkspace()
  restore = [];
  if exist('OCTAVE_VERSION', 'builtin') ~= 0
    term = sigterm_dumps_octave_core(false);
    hup = sighup_dumps_octave_core(false);
    restore = onCleanup(@() restoreDumps(term, hup));
  end
end

function restoreDumps(term, hup)
  sigterm_dumps_octave_core(term);
  sighup_dumps_octave_core(hup);
end

% The report: one element per file record, in the stream's order, a null number as NaN.
function report = reportOf(records)
  rows = records(cellfun(@(r) strcmp(r.type, 'file'), records));
  if isempty(rows)
    report = struct('file', {}, 'key', {}, 'output', {}, 'status', {}, 'identifier', {}, ...
                    'message', {}, 'frames', {}, 'seconds', {}, 'fs', {}, 'peak', {}, ...
                    'sha256', {});
    report = reshape(report, 0, 1);
    return;
  end
  report = reshape(rmfield([rows{:}], 'type'), [], 1);
  for name = {'frames', 'seconds', 'fs', 'peak'}
    unknown = cellfun(@isempty, {report.(name{1})});
    [report(unknown).(name{1})] = deal(NaN);
  end
end

%!error id=mfcc39:badOption mfcc39_corpus(tempdir(), tempname(), 'format', 3)
%!error id=mfcc39:badOption mfcc39_corpus(tempdir(), tempname(), 'workers')
%!error id=mfcc39:badOption mfcc39_corpus(tempdir(), tempname(), 'shard', [3 2])
%!error id=mfcc39:badOption mfcc39_corpus(tempdir(), tempname(), 'colour', 'red')
%!error id=mfcc39:badOption mfcc39_corpus(tempdir(), tempname(), 'normalise', true)
%!error id=mfcc39:badOption mfcc39_corpus(tempdir(), tempname(), 'overwrite', NaN)
%!error id=mfcc39:badOption mfcc39_corpus(tempdir(), tempname(), 'quiet', 1i)
%!error id=mfcc39:badOption mfcc39_corpus(tempdir(), tempname(), 'keepextension', Inf)
%!error id=mfcc39:badOption mfcc39_corpus(tempdir(), tempname(), 'overwrite', -1)
%!error id=mfcc39:badOption mfcc39_corpus(tempdir(), tempname(), 'overwrite', [])
%!error id=mfcc39:badOption mfcc39_corpus(tempdir(), tempname(), 'workers', NaN)
%!error id=mfcc39:badOption mfcc39_corpus(tempdir(), tempname(), 'channel', NaN)
%!error id=mfcc39:badOption mfcc39_corpus(tempdir(), tempname(), 'shard', [NaN 1])
%!error id=mfcc39:badOption mfcc39_corpus(tempdir(), tempname(), 'root', NaN)
%!error id=mfcc39:badOption mfcc39_corpus(tempdir(), tempname(), 'format', NaN)
%!error id=mfcc39:badInput mfcc39_corpus({1, 2}, tempname())
%!error id=mfcc39:badInput mfcc39_corpus({}, tempname())
%!error id=mfcc39:badOutdir mfcc39_corpus(tempdir(), '')
%!error id=mfcc39:usage mfcc39_corpus(tempdir())
