function test_mfcc39_corpus(functionDir, octaveProgram, soxProgram, pythonProgram, commandProgram, ...
                            scratchDir, pythonPackageDir)
% TEST_MFCC39_CORPUS  mfcc39_corpus, which runs the command mfcc39, on a corpus this test makes: WAV,
% FLAC and Ogg files from sox at several rates, depths and channel counts, in nested folders whose
% names hold spaces and non-ASCII letters, a file too short for one frame, an empty file, random
% bytes under an audio name, and files that are not audio and must be ignored. Every output is
% read back by scipy, numpy or an archive reader written from the format's description
% (check_feature_files.py) and held bit for bit against the module's result for its file, and
% every digest against Octave's own SHA-256 of that result. Then: runs on several threads equal
% one thread's byte for byte; a rerun skips and rewrites nothing and reports every file fully, a
% newer input or another channel is redone, 'overwrite' redoes all; shards partition the list; a
% list file with a channel and a clash of outputs; the command run by hand, and mfcc39.corpus in
% Python where PYTHONPACKAGEDIR (the folder that holds the package; '' for none) is given, give
% the same bytes, and the same numbers to the last bit; formats that only the host reads, through
% decoded copies; a data directory with a sox pipe and segments, its archive and statistics read
% back by mfcc39_read_ark, the same bytes as the command's; a run killed in the middle, then rerun;
% Ctrl-C and SIGTERM; the progress lines; paths passed exactly (spaces at either end, '#', a line
% break, a leading '-'); bad calls; a shard run that redoes outputs of the whole corpus's report
% removes it and warns. Ends in an error listing every failed check, when any fails.
  addpath(functionDir);
  addpath(fileparts(mfilename('fullpath')));
  addpath(fullfile(fileparts(mfilename('fullpath')), '..', 'support'));
  if exist(scratchDir, 'dir')
    removeFolder(scratchDir);
  end
  mkdir(scratchDir);
  tools = struct('octave', octaveProgram, 'sox', soxProgram, 'python', pythonProgram, ...
                 'command', commandProgram, 'functions', functionDir, 'scratch', scratchDir, ...
                 'pythonPackage', pythonPackageDir);
  corpus = makeCorpus(tools);
  failures = {};
  [failures, serial] = checkSerial(tools, corpus, failures);
  failures = checkThreads(tools, corpus, serial, failures);
  failures = checkRerun(tools, corpus, failures);
  failures = checkShards(tools, corpus, serial, failures);
  failures = checkList(tools, corpus, failures);
  failures = checkSameAsCommand(tools, corpus, failures);
  failures = checkHostFormat(tools, corpus, serial, failures);
  failures = checkDataDirectory(tools, corpus, failures);
  failures = checkKilled(tools, failures);
  failures = checkStopped(tools, failures);
  failures = checkProgress(tools, corpus, failures);
  failures = checkExactPaths(tools, failures);
  failures = checkErrors(tools, corpus, failures);
  failures = checkQuiet(tools, failures);
  failures = checkOtherRunsReport(tools, failures);
  report_failures('test_mfcc39_corpus', failures);
end

% The corpus: relative path, how sox makes it ('' for bytes of the test's own), its status.
function corpus = makeCorpus(tools)
  root = fullfile(tools.scratch, 'corpus');
  files = {
    'a/speech_16k.wav',            '-r 16000 -b 16 -c 1', 'synth 1.3 sine 200-3000 sine 300', 'ok'
    'a/b/deep/stéréo 8k.flac',     '-r 8000 -b 16 -c 2',  'synth 2.1 square 150 sine 900',    'ok'
    'c d/ünïcödé 44k.ogg',         '-r 44100 -c 1',       'synth 0.9 sine 100-8000',          'ok'
    'c d/twenty-four 22k.wav',     '-r 22050 -b 24 -c 2', 'synth 1.1 sine 500 sawtooth 220',  'ok'
    'UPPER_11k.WAV',               '-r 11025 -b 8 -c 1',  'synth 0.7 triangle 330',           'ok'
    'short.wav',                   '-r 16000 -b 16 -c 1', 'synth 0.0195 sine 440',            'short'
    'empty.wav',                   '',                    '',                                 'failed'
    'c d/random bytes.flac',       '',                    'random',                           'failed'
    'notes.txt',                   '',                    'text',                             ''
    'a/b/cover.jpg',               '',                    'random',                           ''
  };
  corpus = struct('root', root, 'relative', {files(:, 1)'}, 'status', {files(:, 4)'});
  rand('seed', 12);
  for i = 1:size(files, 1)
    path = fullfile(root, files{i, 1});
    if ~exist(fileparts(path), 'dir')
      mkdir(fileparts(path));
    end
    if ~isempty(files{i, 2})
      sh(sprintf('%s -R -n %s %s %s', tools.sox, files{i, 2}, shell_word(path), files{i, 3}));
    else
      fid = fopen(path, 'w');
      switch files{i, 3}
        case 'random'
          fwrite(fid, floor(rand(1, 5000) * 256), 'uint8');
        case 'text'
          fprintf(fid, 'not audio\n');
      end
      fclose(fid);
    end
  end
  % The files mfcc39_corpus takes, in the order it takes them: the bytes of their relative paths.
  audio = ~cellfun(@isempty, corpus.status);
  [corpus.relative, order] = sort(corpus.relative(audio));
  status = corpus.status(audio);
  corpus.status = status(order);
  corpus.files = cellfun(@(r) fullfile(root, r), corpus.relative, 'UniformOutput', false);
  % A recipe cannot read a key with whitespace: an archive fails such files.
  corpus.spaced = ~cellfun(@isempty, strfind(corpus.relative, ' '));
end

% The serial runs in every format: every report field, every output through the independent
% readers, and the TSV. SERIAL holds the reports, by format.
function [failures, serial] = checkSerial(tools, corpus, failures)
  serial = struct();
  for format = {'mat', 'npy', 'ark'}
    out = fullfile(tools.scratch, ['serial_' format{1}]);
    report = mfcc39_corpus(corpus.root, out, 'format', format{1}, 'workers', 1, 'quiet', true);
    serial.(format{1}) = report;
    failures = checkReport(report, corpus, out, format{1}, 1, failures);
    failures = checkOutputs(tools, corpus, report, out, 1, failures);
    failures = checkTsv(report, fullfile(out, 'mfcc39_corpus.tsv'), failures);
  end
end

% What the output of a file of the corpus must be called: below OUTDIR as the report names it,
% and with OUTDIR as a path.
function output = outputOf(out, relative, format)
  [folder, name] = fileparts(relative);
  if isempty(folder)
    output = [name '.' format];
  else
    output = [folder '/' name '.' format];
  end
  if ~isempty(out)
    output = fullfile(out, output);
  end
end

% The SHA-256 of features as the engine digests them: little-endian float32 in frame order.
function text = digestOf(feature)
  text = hash('sha256', char(typecast(single(feature(:))', 'uint8')));
end

function failures = checkReport(report, corpus, out, format, channel, failures)
  if ~isequal(size(report), [numel(corpus.files) 1]) || ...
     ~isequal({report.file}, corpus.relative)
    failures{end + 1} = sprintf('%s: the report does not list the corpus''s audio files', out);
    return;
  end
  for i = 1:numel(report)
    r = report(i);
    status = corpus.status{i};
    badKey = strcmp(format, 'ark') && corpus.spaced(i);
    if badKey
      status = 'failed';
    end
    [folder, name] = fileparts(corpus.relative{i});
    ok = strcmp(r.status, status) && strcmp(r.key, [folder repmat('/', 1, ~isempty(folder)) name]);
    if strcmp(format, 'ark')
      ok = ok && strcmp(r.output, '') ~= strcmp(r.status, 'ok') && ...
           (isempty(r.output) || strcmp(r.output, 'mfcc39_corpus.ark'));
    else
      expected = '';
      if strcmp(r.status, 'ok')
        expected = outputOf('', corpus.relative{i}, format);
      end
      ok = ok && strcmp(r.output, expected) && ...
           exist(outputOf(out, corpus.relative{i}, format), 'file') == 2 * strcmp(r.status, 'ok');
    end
    switch r.status
      case 'ok'
        [wave, fs] = mfcc39_read(fullfile(corpus.root, r.file), channel);
        feature = mfcc39(wave, fs);
        % The peak at full precision, from the values audioread gives (PCM scaled exactly).
        x = audioread(fullfile(corpus.root, r.file));
        ok = ok && r.frames == size(feature, 2) && r.seconds == numel(wave) / fs && ...
             r.fs == fs && r.peak == 20 * log10(max(abs(x(:, channel)))) && ...
             isempty(r.identifier) && strcmp(r.sha256, digestOf(feature));
      case 'short'
        % No frames: the digest of no bytes, as in every front end.
        ok = ok && r.frames == 0 && r.seconds > 0 && isempty(r.message) && ...
             strcmp(r.sha256, hash('sha256', ''));
      case 'failed'
        identifier = 'mfcc39:badFile';
        if badKey
          identifier = 'mfcc39:badKey';
        end
        ok = ok && strcmp(r.identifier, identifier) && ~isempty(r.message) && ...
             isnan(r.frames) && isnan(r.seconds) && isempty(r.sha256);
    end
    if ~ok
      failures{end + 1} = sprintf('%s: wrong report for %s: %s', out, r.file, disp(r));
    end
  end
end

% Every output read back by scipy, numpy or the archive reader against the module's result for
% its file.
function failures = checkOutputs(tools, corpus, report, out, channel, failures)
  written = report(strcmp({report.status}, 'ok') | strcmp({report.status}, 'skipped'));
  expected = cell(size(written));
  rates = zeros(size(written));
  for i = 1:numel(written)
    [wave, rates(i)] = mfcc39_read(fullfile(corpus.root, written(i).file), channel);
    expected{i} = fullfile(tools.scratch, sprintf('expected_%d.f32', i));
    writeExpected(expected{i}, mfcc39(wave, rates(i)));
  end
  problem = readBack(tools, corpus, written, out, expected, rates);
  if ~isempty(problem)
    failures{end + 1} = sprintf('%s: outputs read back: %s', out, problem);
  end
end

function writeExpected(file, feature)
  fid = fopen(file, 'w', 'ieee-le');
  fwrite(fid, feature, 'float32');
  fclose(fid);
end

% Has the readers of check_feature_files.py read each report's output and compare it with the
% float32 values in the matching expected file; '' when every one agrees, else what they said.
function problem = readBack(tools, corpus, report, out, expected, rates)
  specifiers = indexSpecifiers(out);
  manifest = fullfile(tools.scratch, 'manifest.txt');
  fid = fopen(manifest, 'w');
  for i = 1:numel(report)
    output = fullfile(out, report(i).output);
    if isKey(specifiers, report(i).key)
      output = specifiers(report(i).key); % an archive entry, where its index points
    end
    % A MAT-file's source names its input as the report does.
    fprintf(fid, '%s\t%s\t%d\t%s\n', output, expected{i}, rates(i), report(i).file);
  end
  fclose(fid);
  [status, output] = system(sprintf('%s %s %s', tools.python, ...
      shell_word(fullfile(fileparts(mfilename('fullpath')), 'check_feature_files.py')), ...
      shell_word(manifest)));
  delete(manifest);
  problem = '';
  if status ~= 0
    problem = output;
  end
end

% The archive index's ARCHIVE:OFFSET of every key in OUT, when it has one.
function specifiers = indexSpecifiers(out)
  specifiers = containers.Map();
  index = fullfile(out, 'mfcc39_corpus.scp');
  if exist(index, 'file') ~= 2
    return;
  end
  lines = regexp(fileread(index), '\n', 'split');
  for i = 1:numel(lines) - 1
    space = find(lines{i} == ' ', 1);
    specifiers(lines{i}(1:space - 1)) = lines{i}(space + 1:end);
  end
end

% The TSV: a header and one line per file, the fields as in the report.
function failures = checkTsv(report, file, failures)
  lines = regexp(fileread(file), '\n', 'split');
  ok = numel(lines) == numel(report) + 2 && isempty(lines{end}) && ...
       strcmp(lines{1}, sprintf(['file\tkey\toutput\tstatus\tidentifier\tmessage\t' ...
                                 'frames\tseconds\tfs\tpeak\tsha256']));
  for i = 1:numel(report)
    if ~ok
      break;
    end
    fields = regexp(lines{i + 1}, '\t', 'split');
    r = report(i);
    ok = numel(fields) == 11 && strcmp(fields{1}, r.file) && strcmp(fields{2}, r.key) && ...
         strcmp(fields{3}, r.output) && strcmp(fields{4}, r.status) && ...
         strcmp(fields{5}, r.identifier) && isequaln(str2double(fields{7}), r.frames) && ...
         isequaln(str2double(fields{8}), r.seconds) && isequaln(str2double(fields{9}), r.fs) && ...
         strcmp(fields{10}, peakText(r.peak)) && strcmp(fields{11}, r.sha256);
  end
  if ~ok
    failures{end + 1} = sprintf('%s does not hold the report', file);
  end
end

% The peak as the TSV gives it: to 0.01 dB, -inf for silence, nothing when not known.
function text = peakText(peak)
  if isnan(peak)
    text = '';
  elseif isinf(peak)
    text = '-inf';
  else
    text = sprintf('%.2f', peak);
  end
end

% Runs on three threads give one thread's reports, outputs and archive, byte for byte.
function failures = checkThreads(tools, corpus, serial, failures)
  for format = {'mat', 'npy', 'ark'}
    out = fullfile(tools.scratch, ['threads_' format{1}]);
    report = mfcc39_corpus(corpus.root, out, 'format', format{1}, 'workers', 3, 'quiet', true);
    reference = serial.(format{1});
    if ~isequaln(rmfield(report, 'output'), rmfield(reference, 'output'))
      failures{end + 1} = sprintf('%s: the report differs from the one-thread run''s', out);
    end
    first = fullfile(tools.scratch, ['serial_' format{1}]);
    if strcmp(format{1}, 'ark')
      same = isequal(readBytes(fullfile(first, 'mfcc39_corpus.ark')), ...
                     readBytes(fullfile(out, 'mfcc39_corpus.ark')));
      if ~same
        failures{end + 1} = sprintf('%s: the archive differs from the one-thread run''s', out);
      end
      continue;
    end
    for i = find(strcmp({reference.status}, 'ok'))
      if ~isequal(readBytes(fullfile(first, reference(i).output)), ...
                  readBytes(fullfile(out, report(i).output)))
        failures{end + 1} = sprintf('%s differs from the one-thread run''s', report(i).output);
      end
    end
  end
end

function bytes = readBytes(file)
  fid = fopen(file, 'r');
  if fid < 0
    bytes = [];
    return;
  end
  bytes = fread(fid, Inf, 'uint8=>uint8');
  fclose(fid);
end

% A rerun skips every file done, rewrites nothing and reports each as the run that made it did; a
% newer input is redone; 'overwrite' redoes every file; another channel redoes the files that
% have one and fails the others.
function failures = checkRerun(tools, corpus, failures)
  out = fullfile(tools.scratch, 'serial_mat');
  done = strcmp(corpus.status, 'ok');
  outputs = cellfun(@(r) outputOf(out, r, 'mat'), corpus.relative(done), 'UniformOutput', false);
  first = read_tsv_rows(fullfile(out, 'mfcc39_corpus.tsv'));
  before = identities(outputs);
  report = mfcc39_corpus(corpus.root, out, 'quiet', true);
  expected = corpus.status;
  expected(done) = {'skipped'};
  again = read_tsv_rows(fullfile(out, 'mfcc39_corpus.tsv'));
  if ~isequal({report.status}, expected) || ~isequal(identities(outputs), before)
    failures{end + 1} = 'a rerun did not skip every file done, or rewrote an output';
  end
  % Every column but the status is the first run's.
  if ~isequal(again(:, [1:3 5:11]), first(:, [1:3 5:11]))
    failures{end + 1} = 'a rerun''s report does not describe the skipped files as the first did';
  end
  % An input changed after its output was written is done again, and only that one.
  inputs = corpus.files(done);
  sh(sprintf('touch -d @%d %s', round(time()) + 5, shell_word(inputs{2})));
  report = mfcc39_corpus(corpus.root, out, 'quiet', true);
  changed = find(done, 2);
  expected(changed(2)) = {'ok'};
  after = identities(outputs);
  if ~isequal({report.status}, expected) || isequal(after(2, :), before(2, :)) || ...
     ~isequal(after([1, 3:end], :), before([1, 3:end], :))
    failures{end + 1} = 'a rerun after one input changed did not redo that one alone';
  end
  report = mfcc39_corpus(corpus.root, out, 'overwrite', true, 'quiet', true);
  redone = identities(outputs);
  if ~isequal({report.status}, corpus.status) || any(redone(:, 1) == after(:, 1))
    failures{end + 1} = '''overwrite'' did not redo every file';
  end
  % The second channel: the stereo files are redone from it, the mono ones have none.
  report = mfcc39_corpus(corpus.root, out, 'channel', 2, 'quiet', true);
  for i = 1:numel(report)
    [~, ~, ~, stereo] = regexp(report(i).file, 'stéréo|twenty-four', 'once');
    if strcmp(corpus.status{i}, 'ok')
      right = (~isempty(stereo) && strcmp(report(i).status, 'ok')) || ...
              (isempty(stereo) && strcmp(report(i).identifier, 'mfcc39:badChannel'));
      if ~right
        failures{end + 1} = sprintf('the rerun on channel 2 gave %s for %s', report(i).status, ...
                                    report(i).file); %#ok<AGROW>
      end
    end
  end
  failures = checkOutputs(tools, corpus, report(strcmp({report.status}, 'ok')), out, 2, failures);
  % The mean of the channels: every file is done from it, as from the channel of a mono file; its
  % features are those of the mean computed here from the host's own reading of the file (its
  % channels as doubles, added in their order, over their count, then the rule).
  report = mfcc39_corpus(corpus.root, out, 'channel', 'mean', 'quiet', true);
  if ~isequal({report.status}, corpus.status)
    failures{end + 1} = 'the rerun on the mean of the channels did not do every file';
  end
  for i = find(strcmp({report.status}, 'ok'))
    [x, fs] = audioread(fullfile(corpus.root, report(i).file));
    means = x(:, 1);
    for c = 2:size(x, 2)
      means = means + x(:, c);
    end
    wave = min(max(floor(means / size(x, 2) * 128), -128), 127);
    saved = load(fullfile(out, report(i).output));
    if ~isequal(saved.feature, single(mfcc39(wave, fs)))
      failures{end + 1} = sprintf('the mean of the channels of %s: other features', ...
                                  report(i).file); %#ok<AGROW>
    end
  end
end

% The rows of a report file as written, one cell of fields per row.
function rows = read_tsv_rows(file)
  lines = regexp(fileread(file), '\n', 'split');
  lines = lines(2:end - 1);
  rows = cell(numel(lines), 11);
  for i = 1:numel(lines)
    rows(i, :) = regexp(lines{i}, '\t', 'split');
  end
end

% The inode and modification time of each file: a rewrite (a new file renamed over the old)
% changes the inode.
function ids = identities(files)
  ids = zeros(numel(files), 2);
  for i = 1:numel(files)
    info = stat(files{i});
    ids(i, :) = [info.ino, info.mtime];
  end
end

% Three shards take every file once, in the serial order, and write what the serial run wrote.
function failures = checkShards(tools, corpus, serial, failures)
  out = fullfile(tools.scratch, 'shards');
  K = 3;
  taken = {};
  reports = struct([]);
  for k = 1:K
    report = mfcc39_corpus(corpus.root, out, 'format', 'npy', 'shard', [k K], 'quiet', true);
    if ~isequal({report.file}, corpus.relative(k:K:end)) || ...
       ~exist(fullfile(out, sprintf('mfcc39_corpus_shard_%d_of_%d.tsv', k, K)), 'file')
      failures{end + 1} = sprintf('shard %d of %d did not take files %d, %d + %d, ...', k, K, ...
                                  k, k, K); %#ok<AGROW>
    end
    taken = [taken, {report.file}]; %#ok<AGROW>
    reports = [reports; report]; %#ok<AGROW>
  end
  if ~isequal(sort(taken), corpus.relative)
    failures{end + 1} = 'the shards do not partition the list';
  end
  reference = serial.npy;
  first = fullfile(tools.scratch, 'serial_npy');
  for i = find(strcmp({reference.status}, 'ok'))
    mine = reports(strcmp({reports.file}, reference(i).file));
    if numel(mine) ~= 1 || ~isequal(readBytes(fullfile(first, reference(i).output)), ...
                                    readBytes(fullfile(out, mine.output)))
      failures{end + 1} = sprintf('%s differs from the serial run''s', reference(i).output);
    end
  end
end

% A list file (paths relative to it), the second channel, a missing file, and two files that
% would give the same key; with 'root', keys and outputs are relative to the corpus.
function failures = checkList(tools, corpus, failures)
  list = fullfile(corpus.root, 'a', 'list.txt');
  copyfile(fullfile(corpus.root, 'c d', 'twenty-four 22k.wav'), ...
           fullfile(corpus.root, 'c d', 'twenty-four 22k.flac'));
  fid = fopen(list, 'w');
  fprintf(fid, '%s\n', '# the list', 'b/deep/stéréo 8k.flac', '../c d/twenty-four 22k.wav', ...
          '', '../c d/twenty-four 22k.flac', 'speech_16k.wav', 'missing.wav');
  fclose(fid);
  out = fullfile(tools.scratch, 'list');
  report = mfcc39_corpus(list, out, 'channel', 2, 'quiet', true, 'root', corpus.root);
  files = {'a/b/deep/stéréo 8k.flac', 'a/missing.wav', 'a/speech_16k.wav', ...
           'c d/twenty-four 22k.flac', 'c d/twenty-four 22k.wav'};
  % The sorted order puts the .flac first: the .wav clashes with it.
  expected = {'ok', 'failed', 'failed', 'ok', 'failed'};
  identifiers = {'', 'mfcc39:badFile', 'mfcc39:badChannel', '', 'mfcc39:duplicateOutput'};
  outputs = {'a/b/deep/stéréo 8k.mat', '', '', 'c d/twenty-four 22k.mat', ''};
  if ~isequal({report.file}, files) || ...
     ~isequal({report.status}, expected) || ~isequal({report.identifier}, identifiers) || ...
     ~isequal({report.output}, outputs)
    failures{end + 1} = sprintf('the list run gave %s', disp({report.file; report.status; ...
                                report.identifier; report.output}));
    return;
  end
  for i = find(strcmp(expected, 'ok'))
    [wave, fs] = mfcc39_read(fullfile(corpus.root, report(i).file), 2);
    saved = load(fullfile(out, report(i).output));
    if ~isequal(saved.feature, single(mfcc39(wave, fs)))
      failures{end + 1} = sprintf('%s is not the features of channel 2', report(i).output);
    end
  end
  delete(fullfile(corpus.root, 'c d', 'twenty-four 22k.flac'));
  delete(list);
end

% The command run by hand on the same corpus with the same options, and mfcc39.corpus in Python,
% give the same outputs and report, byte for byte; and Python's records the same numbers as the
% function's report, to the last bit.
function failures = checkSameAsCommand(tools, corpus, failures)
  for format = {'npy', 'ark'}
    mine = fullfile(tools.scratch, ['function_' format{1}]);
    report = mfcc39_corpus(corpus.root, mine, 'format', format{1}, 'quiet', true);
    others = struct('name', 'command', 'out', fullfile(tools.scratch, ['command_' format{1}]));
    [~, ~] = system(sprintf('%s corpus %s %s --format %s --quiet 2>/dev/null', ...
                            shell_word(tools.command), shell_word(corpus.root), ...
                            shell_word(others(1).out), format{1}));
    if ~isempty(tools.pythonPackage)
      others(2).name = 'mfcc39.corpus';
      others(2).out = fullfile(tools.scratch, ['python_' format{1}]);
      % Each record's numbers as Python's repr writes them, the shortest exact text.
      [status, output] = system(sprintf(['PYTHONPATH=%s PYTHONDONTWRITEBYTECODE=1 %s -c ', ...
          '"import sys, mfcc39; r = mfcc39.corpus(sys.argv[1], sys.argv[2], ', ...
          'format=sys.argv[3], progress=False); [print(repr(x.frames), repr(x.seconds), ', ...
          'repr(x.fs), repr(x.peak)) for x in r]" %s %s %s'], ...
          shell_word(tools.pythonPackage), tools.python, shell_word(corpus.root), ...
          shell_word(others(2).out), format{1}));
      numbers = str2double(strrep(regexp(strtrim(output), '\s+', 'split'), 'None', 'NaN'));
      values = [[report.frames]; [report.seconds]; [report.fs]; [report.peak]];
      if status ~= 0 || ~isequaln(numbers(:), values(:))
        failures{end + 1} = sprintf(['mfcc39.corpus failed, or its numbers are not the ' ...
                                     'function''s: %s'], output); %#ok<AGROW>
      end
    end
    % The same bytes but for the output folder's name in the paths they hold.
    names = {'mfcc39_corpus.tsv'};
    if strcmp(format{1}, 'ark')
      names = [names, {'mfcc39_corpus.ark', 'mfcc39_corpus.scp'}]; %#ok<AGROW>
    else
      names = [names, cellfun(@(r) outputOf('', r, 'npy'), ...
               corpus.relative(strcmp(corpus.status, 'ok')), 'UniformOutput', false)]; %#ok<AGROW>
    end
    for other = others
      for i = 1:numel(names)
        a = strrep(char(readBytes(fullfile(mine, names{i})))', mine, '');
        b = strrep(char(readBytes(fullfile(other.out, names{i})))', other.out, '');
        if isempty(a) || ~isequal(a, b)
          failures{end + 1} = sprintf('%s of the function and of %s differ', names{i}, ...
                                      other.name); %#ok<AGROW>
        end
      end
    end
  end
end

% A data directory of two of the corpus's files, one through a sox pipe, with segments and
% speakers: the same bytes as the command's; every matrix that mfcc39_read_ark reads from
% feats.scp is MFCC39 of the segment's samples cut here by the rule of segments (samples
% round(START * fs) + 1 ... round(END * fs) in Octave's counting, at times whose products are no
% halves, which Octave's round takes away from zero and the rule to even); the statistics of cmvn.scp are
% the sums of those matrices' values and squares.
function failures = checkDataDirectory(tools, corpus, failures)
  data = fullfile(tools.scratch, 'data');
  mkdir(data);
  speech = fullfile(corpus.root, 'a', 'speech_16k.wav');
  upper = fullfile(corpus.root, 'UPPER_11k.WAV');
  writeText(fullfile(data, 'wav.scp'), sprintf('rec1 %s\nrec2 %s %s -t wav - |\n', ...
            speech, tools.sox, shell_word(upper)));
  writeText(fullfile(data, 'segments'), sprintf('u1 rec1 0 0.5\nu2 rec1 0.5 -1\nu3 rec2 0.2 0.6\n'));
  writeText(fullfile(data, 'utt2spk'), sprintf('u1 s1\nu2 s1\nu3 s2\n'));
  mine = fullfile(tools.scratch, 'data_function');
  report = mfcc39_corpus(data, mine, 'quiet', true);
  theirs = fullfile(tools.scratch, 'data_command');
  [~, ~] = system(sprintf('%s corpus %s %s --quiet 2>/dev/null', shell_word(tools.command), ...
                          shell_word(data), shell_word(theirs)));
  for name = {'feats.ark', 'feats.scp', 'cmvn.ark', 'cmvn.scp', 'utt2num_frames'}
    a = strrep(char(readBytes(fullfile(mine, name{1})))', mine, '');
    b = strrep(char(readBytes(fullfile(theirs, name{1})))', theirs, '');
    if isempty(a) || ~isequal(a, b)
      failures{end + 1} = sprintf('the data directory''s %s differs from the command''s', ...
                                  name{1}); %#ok<AGROW>
    end
  end
  [keys, features] = mfcc39_read_ark(fullfile(mine, 'feats.scp'));
  if ~isequal({report.status}, {'ok', 'ok', 'ok'}) || ~isequal(keys', {'u1', 'u2', 'u3'})
    failures{end + 1} = sprintf('the data directory gave %s', disp({report.key; report.status}));
    return;
  end
  [speechWave, speechRate] = mfcc39_read(speech);
  [upperWave, upperRate] = mfcc39_read(upper);
  cuts = {speechWave(1:round(0.5 * speechRate)), speechWave(round(0.5 * speechRate) + 1:end), ...
          upperWave(round(0.2 * upperRate) + 1:round(0.6 * upperRate))};
  rates = [speechRate, speechRate, upperRate];
  for i = 1:3
    if ~isequal(features{i}, double(single(mfcc39(cuts{i}, rates(i)))))
      failures{end + 1} = sprintf('%s is not the features of its segment', keys{i}); %#ok<AGROW>
    end
  end
  [speakers, cmvn] = mfcc39_read_ark(fullfile(mine, 'cmvn.scp'));
  groups = {[1 2], 3};
  for s = 1:2
    frames = [features{groups{s}}];
    expected = [sum(frames, 2), sum(frames .^ 2, 2); size(frames, 2), 0];
    relative = abs(cmvn{s}(:) - expected(:)) ./ max(1, abs(expected(:)));
    if ~isequal(size(cmvn{s}), [40 2]) || max(relative) > 1e-12
      failures{end + 1} = sprintf('the statistics of %s are not those of its frames', ...
                                  speakers{s}); %#ok<AGROW>
    end
  end
end

function writeText(file, text)
  fid = fopen(file, 'w');
  fprintf(fid, '%s', text);
  fclose(fid);
end

% Formats that only the host reads, made here by telling the function that FLAC files and .hst
% files are such (a copy of a FLAC file under a name the engine does not take): the function
% decodes them with audioread into copies that the engine reads in their place, and the engine
% writes and reports them as the files they stand for; one that audioread cannot read is left to
% the engine with a warning; a rerun skips them all.
function failures = checkHostFormat(tools, corpus, serial, failures)
  saved = getenv('MFCC39_HOST_FORMATS');
  restore = onCleanup(@() setenv('MFCC39_HOST_FORMATS', saved));
  setenv('MFCC39_HOST_FORMATS', 'flac, hst');
  flac = find(~cellfun(@isempty, regexp(corpus.files, 'stéréo 8k\.flac$', 'once')));
  only = fullfile(corpus.root, 'c d', 'host only.hst');
  copyfile(corpus.files{flac}, only);
  removeOnly = onCleanup(@() delete(only));
  out = fullfile(tools.scratch, 'host');
  lastwarn('');
  report = mfcc39_corpus(corpus.root, out, 'format', 'npy', 'quiet', true);
  [warned, id] = lastwarn();
  if ~strcmp(id, 'mfcc39:notDecoded') || isempty(strfind(warned, 'random bytes.flac'))
    failures{end + 1} = sprintf('the file audioread cannot read gave no warning: [%s] %s', id, ...
                                warned);
  end
  reference = serial.npy;
  taken = strcmp({report.file}, 'c d/host only.hst');
  if sum(taken) ~= 1 || ~isequaln(rmfield(report(~taken), {'output', 'message'}), ...
                                  rmfield(reference, {'output', 'message'}))
    failures{end + 1} = sprintf(['files left to the host are not reported as the engine ' ...
                                 'reports its own: %s'], disp([{report.file}; {report.status}]));
    return;
  end
  alike = rmfield(report(taken), {'file', 'key', 'output'});
  if ~isequaln(alike, rmfield(reference(flac), {'file', 'key', 'output'})) || ...
     ~strcmp(report(taken).output, 'c d/host only.npy')
    failures{end + 1} = sprintf('the file only the host reads is not reported as its FLAC: %s', ...
                                disp(report(taken)));
  end
  failures = checkOutputs(tools, corpus, report, out, 1, failures);
  again = mfcc39_corpus(corpus.root, out, 'format', 'npy', 'quiet', true);
  hosts = ~cellfun(@isempty, regexp({again.file}, '\.(flac|hst)$', 'once')) & ...
          ~strcmp({again.status}, 'failed');
  if sum(hosts) ~= 2 || ~all(strcmp({again(hosts).status}, 'skipped'))
    failures{end + 1} = 'a rerun did not skip the files the host decoded';
  end
end

% A run on two threads killed in the middle (the session and its command), then rerun: every
% output complete and correct, no temporary file left; leftovers of a killed run go, other files
% stay.
function failures = checkKilled(tools, failures)
  kFiles = 400;  % hard links of one file: long enough a run to be killed in the middle
  root = fullfile(tools.scratch, 'killed corpus');
  out = fullfile(tools.scratch, 'killed');
  mkdir(root);
  sh(sprintf('%s -R -n -r 16000 -b 16 -c 1 %s synth 20 sine 200-3000 sine 300', tools.sox, ...
             shell_word(fullfile(root, '000.wav'))));
  sh(sprintf('cd %s && for i in $(seq -w 1 %d); do ln 000.wav $i.wav; done', ...
             shell_word(root), kFiles - 1));
  % The run is held in the opening of the 201st file until it is killed: its second, to decode it
  % (the command's JSON lines show progress, which reads each file's header first).
  marker = fullfile(tools.scratch, 'killed hold');
  pid = startSession(tools, sprintf(['mfcc39_corpus(%s, %s, ''format'', ''npy'', ' ...
                                     '''workers'', 2);'], quoted(root), quoted(out)), 'killed', ...
                     sprintf('MFCC39_SHIM_OPENING=2 MFCC39_SHIM_HOLD=%s', ...
                             shell_word(['200.wav:' marker])));
  waitForFile([marker '.held']);
  sh(sprintf('kill -KILL -%d', pid));
  fprintf('killed the run with %d of %d outputs written\n', numel(dir(fullfile(out, '*.npy'))), ...
          kFiles);
  % As if a kill had come in the middle of writes: a temporary file of a run that is gone, which
  % must go, and a file that only looks like one, which must stay.
  gone = '.001.npy.0123456789abcdef.fedcba9876543210.part';
  for name = {gone, 'notes.12.part'}
    fid = fopen(fullfile(out, name{1}), 'w');
    fwrite(fid, 1:100);
    fclose(fid);
  end
  report = mfcc39_corpus(root, out, 'format', 'npy', 'workers', 2, 'quiet', true);
  statuses = unique({report.status});
  if numel(report) ~= kFiles || ~all(ismember(statuses, {'ok', 'skipped'})) || ...
     ~any(strcmp({report.status}, 'skipped'))
    failures{end + 1} = sprintf('the rerun after the kill gave %s', strjoin(statuses, ', '));
  end
  [~, left] = system(sprintf('find %s -name ''*.part''', shell_word(out)));
  if ~strcmp(strtrim(left), fullfile(out, 'notes.12.part'))
    failures{end + 1} = sprintf('temporary files left: %s', left);
  end
  [wave, fs] = mfcc39_read(fullfile(root, '000.wav'));
  raw = fullfile(tools.scratch, 'killed.f32');
  writeExpected(raw, mfcc39(wave, fs));
  problem = readBack(tools, struct('root', root), report, out, repmat({raw}, size(report)), ...
                     repmat(fs, size(report)));
  if ~isempty(problem)
    failures{end + 1} = sprintf('outputs after the kill and the rerun: %s', problem);
  end
end

% Ctrl-C (SIGINT to the session's process group, as a terminal sends it) and a batch system's
% SIGTERM stop a run cleanly: nothing half-written under a final name, no temporary file, a
% report of what was done, and no workspace dumped by Octave.
function failures = checkStopped(tools, failures)
  root = fullfile(tools.scratch, 'killed corpus');
  for signal = {'INT', 'TERM'}
    out = fullfile(tools.scratch, ['stopped ' signal{1}]);
    folder = fullfile(tools.scratch, ['session ' signal{1}]);
    mkdir(folder);
    % The signal reaches the session's process group as the 201st file is opened to be decoded.
    pid = startSession(tools, sprintf(['cd(%s); mfcc39_corpus(%s, %s, ''format'', ''npy'', ' ...
                                       '''workers'', 2);'], quoted(folder), quoted(root), ...
                                      quoted(out)), ['stopped_' signal{1}], ...
                       sprintf('MFCC39_SHIM_OPENING=2 MFCC39_SHIM_SIGNAL=200.wav:%d:group', ...
                               signalNumber(signal{1})));
    waitForExit(pid);
    [~, left] = system(sprintf('find %s -name ''*.part''', shell_word(out)));
    rows = read_tsv_rows(fullfile(out, 'mfcc39_corpus.tsv'));
    complete = true;
    for i = 1:size(rows, 1)
      complete = complete && exist(fullfile(out, rows{i, 3}), 'file') == 2 && ...
                 strcmp(rows{i, 4}, 'ok');
    end
    if ~isempty(strtrim(left)) || isempty(rows) || size(rows, 1) >= 400 || ~complete || ...
       exist(fullfile(folder, 'octave-workspace'), 'file')
      failures{end + 1} = sprintf(['SIGINT and SIGTERM: %s left %s, a report of %d rows ' ...
                                   '(complete: %d), workspace: %d'], signal{1}, left, ...
                                  size(rows, 1), complete, ...
                                  exist(fullfile(folder, 'octave-workspace'), 'file')); %#ok<AGROW>
    end
  end
end

% Starts Octave in a session of its own running SCRIPT with the functions on its path, and the
% fault shim preloaded (tests/support/fault_shim.cpp) with SHIM, its action, which comes at a
% point of the run that no machine's speed moves; returns its process id, which is its process
% group's too.
function pid = startSession(tools, script, name, shim)
  script = sprintf('addpath(%s); %s', quoted(tools.functions), script);
  pid = str2double(sh(sprintf(['setsid env LD_PRELOAD=%s %s %s --no-gui --no-history --norc ' ...
      '--eval %s > %s 2>&1 & echo $!'], shell_word(getenv('MFCC39_FAULT_SHIM')), shim, ...
      tools.octave, shell_word(script), shell_word(fullfile(tools.scratch, [name '.log'])))));
end

% Waits for a file that a held run makes; the test's time limit catches a run that never does.
function waitForFile(path)
  while ~exist(path, 'file')
    pause(0.01);
  end
end

% Waits until every process of the session that startSession began has ended: Octave ends at
% once on SIGTERM, while the command it runs still writes its report. (Its process group is
% there only once the process has made its session.)
function waitForExit(pid)
  while kill(pid, 0) == 0 || kill(-pid, 0) == 0
    pause(0.1);
  end
end

function number = signalNumber(name)
  signals = SIG();
  number = signals.(name);
end

function text = quoted(path)
  text = ['''' strrep(path, '''', '''''') ''''];
end

% Progress off a terminal: a line per tenth of the run at most (here one or two: a tick of the
% engine's comes every 0.1 s), then the summary; 'quiet' keeps no progress line.
function failures = checkProgress(tools, corpus, failures)
  out = fullfile(tools.scratch, 'progress');
  for quiet = [false true]
    script = sprintf('addpath(%s); mfcc39_corpus(%s, %s, ''workers'', 1, ''quiet'', %d);', ...
                     quoted(tools.functions), quoted(corpus.root), quoted(out), quiet);
    [~, shown] = system(sprintf('%s --no-gui --no-history --norc --eval %s 2>&1', ...
                                tools.octave, shell_word(script)));
    lines = regexp(strtrim(shown), '\n', 'split');
    progress = lines(~cellfun(@isempty, regexp(lines, ' of \d+ files, ', 'once')));
    summary = regexp(lines{end}, '^mfcc39: \d+ ok, \d+ skipped, 1 short, 2 failed; ', 'once');
    if isempty(summary) || (quiet && ~isempty(progress)) || ...
       (~quiet && (numel(progress) < 1 || numel(progress) > 10 || ...
                   isempty(regexp(progress{end}, sprintf('^mfcc39: %d of %d files', ...
                                  numel(corpus.files), numel(corpus.files)), 'once'))))
      failures{end + 1} = sprintf('progress and summary (quiet %d): %s', quiet, shown); %#ok<AGROW>
    end
  end
end

% Paths reach the command exactly as given: a cell array's names with spaces at either end, a '#'
% and a line break (beside decoys their trimmed forms would name), and a folder and a file whose
% names begin with '-', which the command must not take for options.
function failures = checkExactPaths(tools, failures)
  folder = fullfile(tools.scratch, 'exact paths');
  mkdir(fullfile(folder, 'blank'));
  mkdir(fullfile(folder, '-data'));
  names = {'blank/t.wav ', 'blank/t.wav', ' lead.wav', 'lead.wav', '#hash.wav', ...
           ['line' char(10) 'break.wav'], '-data/b.wav'};
  for i = 1:numel(names)
    samples = int16(mod((1:3200 + 100 * i)' * (37 + 11 * i), 65536) - 32768);
    made = fullfile(folder, 'made.wav');  % audiowrite takes the format from the name
    audiowrite(made, samples, 16000);
    rename(made, fullfile(folder, names{i}));
  end
  here = pwd();
  back = onCleanup(@() cd(here));
  cd(folder);
  expected = cell(size(names));
  for i = 1:numel(names)
    [wave, fs] = mfcc39_read(names{i});  % the command's samples, the path after '--'
    expected{i} = digestOf(mfcc39(wave, fs));
  end
  if numel(unique(expected)) ~= numel(names)
    failures{end + 1} = 'exact paths: mfcc39_read read one file for two names';
  end
  given = names([1 3 5 6]);
  try
    report = mfcc39_corpus(given, 'out list', 'format', 'npy', 'quiet', true);
    files = {report.file};
    if ~isequal(sort(files), sort(given))
      failures{end + 1} = sprintf('exact paths: the report names %s', strjoin(files, ' | '));
    end
    for i = 1:numel(report)
      at = find(strcmp(names, report(i).file));
      if ~strcmp(report(i).status, 'ok') || isempty(at) || ~strcmp(report(i).sha256, expected{at})
        failures{end + 1} = sprintf('exact paths: ''%s'' gave %s %s', report(i).file, ...
                                    report(i).status, report(i).message); %#ok<AGROW>
      end
    end
  catch err
    failures{end + 1} = sprintf('exact paths: a cell array gave %s: %s', err.identifier, ...
                                err.message);
  end
  try
    report = mfcc39_corpus('-data', '-out', 'format', 'npy', 'quiet', true);
    if numel(report) ~= 1 || ~strcmp(report.status, 'ok') || ~strcmp(report.sha256, expected{7})
      failures{end + 1} = 'exact paths: the folder -data gave another report';
    end
  catch err
    failures{end + 1} = sprintf('exact paths: the folder -data gave %s: %s', err.identifier, ...
                                err.message);
  end
end

% Bad calls give their identifiers before any work.
function failures = checkErrors(tools, corpus, failures)
  out = fullfile(tools.scratch, 'errors');
  noAudio = fullfile(tools.scratch, 'no audio');
  mkdir(noAudio);
  fid = fopen(fullfile(noAudio, 'notes.txt'), 'w');
  fclose(fid);
  calls = {
    {fullfile(tools.scratch, 'no such folder'), out},    'mfcc39:badInput'
    {noAudio, out},                                      'mfcc39:noFiles'
    {{}, out},                                           'mfcc39:badInput'
    {{1, 2}, out},                                       'mfcc39:badInput'
    {corpus.root, ''},                                   'mfcc39:badOutdir'
    {corpus.root, fullfile(corpus.files{1}, 'x')},       'mfcc39:badOutdir'
    {corpus.root, out, 'format', 'wav'},                 'mfcc39:badOption'
    {corpus.root, out, 'normalise', 'loud'},             'mfcc39:badOption'
    {corpus.root, out, 'shard', [3 2]},                  'mfcc39:badOption'
    {corpus.root, out, 'shard', 1},                      'mfcc39:badOption'
    {corpus.root, out, 'workers', 0},                    'mfcc39:badOption'
    {corpus.root, out, 'channel', 1.5},                  'mfcc39:badOption'
    {corpus.root, out, 'quiet'},                         'mfcc39:badOption'
    {corpus.root, out, 'speed', 2},                      'mfcc39:badOption'
  };
  for i = 1:size(calls, 1)
    try
      mfcc39_corpus(calls{i, 1}{:});
      failures{end + 1} = sprintf('bad call %d gave no error', i); %#ok<AGROW>
    catch err
      if ~strcmp(err.identifier, calls{i, 2})
        failures{end + 1} = sprintf('bad call %d gave %s: %s', i, err.identifier, ...
                                    err.message); %#ok<AGROW>
      end
    end
  end
  if exist(out, 'dir')
    failures{end + 1} = 'a bad call made the output folder';
  end
  saved = getenv('MFCC39_COMMAND');
  restore = onCleanup(@() setenv('MFCC39_COMMAND', saved));
  setenv('MFCC39_COMMAND', fullfile(tools.scratch, 'no command here'));
  try
    mfcc39_corpus(corpus.root, out);
    failures{end + 1} = 'a missing command gave no error';
  catch err
    if ~strcmp(err.identifier, 'mfcc39:noCommand')
      failures{end + 1} = sprintf('a missing command gave %s: %s', err.identifier, err.message);
    end
  end
  % Commands that end without the account of their run: one that dies, one of another version.
  fake = fullfile(tools.scratch, 'fake command');
  streams = {'', 'not a record', ['{"type":"start","version":2,"release":"9",' ...
             '"command":"corpus"}\n{"type":"summary","outcome":"done"}']};
  statuses = [1 1 0];
  for i = 1:numel(streams)
    fid = fopen(fake, 'w');
    fprintf(fid, '#!/bin/sh\nprintf ''%s\\n''\nexit %d\n', streams{i}, statuses(i));
    fclose(fid);
    sh(sprintf('chmod +x %s', shell_word(fake)));
    setenv('MFCC39_COMMAND', fake);
    try
      mfcc39_corpus(corpus.root, out);
      failures{end + 1} = sprintf('fake command %d gave no error', i); %#ok<AGROW>
    catch err
      if ~strcmp(err.identifier, 'mfcc39:commandFailed')
        failures{end + 1} = sprintf('fake command %d gave %s: %s', i, err.identifier, ...
                                    err.message); %#ok<AGROW>
      end
    end
  end
end

% A file at -30 dBFS: one warning for the run, the row's message, none once normalised.
function failures = checkQuiet(tools, failures)
  folder = fullfile(tools.scratch, 'quiet');
  mkdir(folder);
  audiowrite(fullfile(folder, 'quiet.wav'), 0.0316 * sin((1:16000)' * 0.05), 16000);
  audiowrite(fullfile(folder, 'loud.wav'), sin((1:16000)' * 0.05), 16000);
  for normalise = {'none', 'peak'}
    lastwarn('', '');
    report = mfcc39_corpus(folder, fullfile(tools.scratch, ['quiet_' normalise{1}]), ...
                           'normalise', normalise{1}, 'quiet', true);
    [message, id] = lastwarn();
    quiet = ~cellfun(@isempty, strfind({report.message}, 'mfcc39:quietAudio'));
    if strcmp(normalise{1}, 'none') && (~strcmp(id, 'mfcc39:quietAudio') || ...
        isempty(strfind(message, 'mfcc39_corpus: 1 file is quiet: ')) || ...
        ~isequal(quiet, strcmp({report.file}, 'quiet.wav')))
      failures{end + 1} = sprintf('a quiet file gave [%s] %s', id, message); %#ok<AGROW>
    elseif strcmp(normalise{1}, 'peak') && (~isempty(id) || any(quiet))
      failures{end + 1} = sprintf('a quiet file normalised gave [%s] %s', id, message); %#ok<AGROW>
    end
  end
end

% A shard run with other options redoes outputs of the whole corpus's report: that report goes,
% with the warning mfcc39:reportRemoved; a shard with the same options warns of nothing.
function failures = checkOtherRunsReport(tools, failures)
  folder = fullfile(tools.scratch, 'other_runs');
  out = fullfile(tools.scratch, 'other_runs_out');
  mkdir(folder);
  for i = 1:4
    audiowrite(fullfile(folder, sprintf('f%d.wav', i)), 0.5 * sin((1:4000)' * 0.01 * i), 16000);
  end
  mfcc39_corpus(folder, out, 'quiet', true);
  full = fullfile(out, 'mfcc39_corpus.tsv');
  runs = {{}, '', true; {'normalise', 'peak'}, 'mfcc39:reportRemoved', false};
  for r = 1:rows(runs)
    lastwarn('', '');
    mfcc39_corpus(folder, out, 'shard', [1 2], 'quiet', true, runs{r, 1}{:});
    [message, id] = lastwarn();
    expected = '';
    if ~isempty(runs{r, 2})
      expected = ['mfcc39_corpus: the report mfcc39_corpus.tsv of another run is removed: ' ...
                  '2 of its outputs were redone'];
    end
    if ~strcmp(id, runs{r, 2}) || ~strcmp(message, expected) || exist(full, 'file') ~= 2 * runs{r, 3}
      failures{end + 1} = sprintf('a shard run %d after the whole corpus gave [%s] %s', r, id, ...
                                  message); %#ok<AGROW>
    end
  end
end

function removeFolder(folder)
  confirm_recursive_rmdir(false, 'local');
  [done, message] = rmdir(folder, 's');
  if ~done
    error('test_mfcc39_corpus:scratch', 'cannot empty %s: %s', folder, message);
  end
end

function output = sh(command)
  [status, output] = system(command);
  if status ~= 0
    error('test_mfcc39_corpus:command', '%s failed (%d): %s', command, status, output);
  end
end
