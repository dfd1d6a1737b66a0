function test_mfcc39_corpus(functionDir, octaveProgram, soxProgram, pythonProgram, scratchDir)
% TEST_MFCC39_CORPUS  mfcc39_corpus on a corpus this test makes: WAV, FLAC and Ogg files from sox
% at several rates, depths and channel counts, in nested folders whose names hold spaces and
% non-ASCII letters, a file too short for one frame, an empty file, random bytes under an audio
% name, and files that are not audio and must be ignored. Every output is read back by scipy or
% numpy (check_feature_files.py) and held bit for bit against the module's result for its file.
% Then: parallel runs equal the serial ones; a rerun skips and rewrites nothing, a newer input is
% redone, 'overwrite' redoes all; shards partition the list; a list file with a channel and a
% clash of outputs; a run killed in the middle, then rerun; the progress lines; bad calls. Ends
% in an error listing every failed check, when any fails.
  addpath(functionDir);
  addpath(fileparts(mfilename('fullpath')));
  if exist(scratchDir, 'dir')
    removeFolder(scratchDir);
  end
  mkdir(scratchDir);
  tools = struct('octave', octaveProgram, 'sox', soxProgram, 'python', pythonProgram, ...
                 'functions', functionDir, 'scratch', scratchDir);
  corpus = makeCorpus(tools);
  failures = {};
  [failures, serial] = checkSerial(tools, corpus, failures);
  failures = checkParallel(tools, corpus, serial, failures);
  failures = checkRerun(tools, corpus, failures);
  failures = checkShards(tools, corpus, serial, failures);
  failures = checkList(tools, corpus, failures);
  failures = checkKilled(tools, failures);
  failures = checkProgress(tools, corpus, failures);
  failures = checkErrors(tools, corpus, failures);
  if ~isempty(failures)
    error('test_mfcc39_corpus:failed', '%d check(s) failed:\n  %s', numel(failures), ...
          strjoin(failures, sprintf('\n  ')));
  end
  fprintf('test_mfcc39_corpus: every check passed\n');
end

% The corpus: relative path, how sox makes it ('' for bytes of the test's own), its status.
function corpus = makeCorpus(tools)
  root = fullfile(tools.scratch, 'corpus');
  files = {
    'a/speech 16k.wav',            '-r 16000 -b 16 -c 1', 'synth 1.3 sine 200-3000 sine 300', 'ok'
    'a/b/deep/stéréo 8k.flac',     '-r 8000 -b 16 -c 2',  'synth 2.1 square 150 sine 900',    'ok'
    'c d/ünïcödé 44k.ogg',         '-r 44100 -c 1',       'synth 0.9 sine 100-8000',          'ok'
    'c d/twenty-four 22k.wav',     '-r 22050 -b 24 -c 2', 'synth 1.1 sine 500 sawtooth 220',  'ok'
    'UPPER 11k.WAV',               '-r 11025 -b 8 -c 1',  'synth 0.7 triangle 330',           'ok'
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
  % The files mfcc39_corpus takes, in the order it takes them.
  audio = ~cellfun(@isempty, corpus.status);
  [corpus.relative, order] = sort(corpus.relative(audio));
  status = corpus.status(audio);
  corpus.status = status(order);
  corpus.files = cellfun(@(r) fullfile(root, r), corpus.relative, 'UniformOutput', false);
end

% The serial runs in both formats: every report field, every output through the independent
% readers, and the TSV. SERIAL holds the reports, by format.
function [failures, serial] = checkSerial(tools, corpus, failures)
  serial = struct();
  for format = {'mat', 'npy'}
    out = fullfile(tools.scratch, ['serial_' format{1}]);
    report = mfcc39_corpus(corpus.root, out, 'format', format{1}, 'workers', 1, 'quiet', true);
    serial.(format{1}) = report;
    failures = checkReport(report, corpus, out, format{1}, failures);
    failures = checkOutputs(tools, report, out, failures);
    failures = checkTsv(report, fullfile(out, 'mfcc39_corpus.tsv'), failures);
  end
end

function failures = checkReport(report, corpus, out, format, failures)
  if ~isequal(size(report), [numel(corpus.files) 1]) || ~isequal({report.file}, corpus.files)
    failures{end + 1} = sprintf('%s: the report does not list the corpus''s audio files', out);
    return;
  end
  for i = 1:numel(report)
    r = report(i);
    [folder, name] = fileparts(corpus.relative{i});
    expectedOutput = '';
    if strcmp(corpus.status{i}, 'ok')
      expectedOutput = fullfile(out, folder, [name '.' format]);
    end
    ok = strcmp(r.status, corpus.status{i}) && strcmp(r.output, expectedOutput) && ...
         exist(fullfile(out, folder, [name '.' format]), 'file') == 2 * strcmp(r.status, 'ok');
    switch r.status
      case 'ok'
        [wave, fs] = mfcc39_read(r.file);
        [~, frames] = size(mfcc39(wave, fs));
        ok = ok && r.frames == frames && r.seconds == numel(wave) / fs && isempty(r.identifier);
      case 'short'
        ok = ok && r.frames == 0 && r.seconds > 0 && isempty(r.message);
      case 'failed'
        ok = ok && strcmp(r.identifier, 'mfcc39:badFile') && ~isempty(r.message) && ...
             isnan(r.frames) && isnan(r.seconds);
    end
    if ~ok
      failures{end + 1} = sprintf('%s: wrong report for %s: %s', out, r.file, disp(r));
    end
  end
end

% Every output read back by scipy or numpy against the module's result for its file.
function failures = checkOutputs(tools, report, out, failures)
  written = report(strcmp({report.status}, 'ok'));
  expected = cell(size(written));
  rates = zeros(size(written));
  for i = 1:numel(written)
    [wave, rates(i)] = mfcc39_read(written(i).file);
    expected{i} = fullfile(out, sprintf('expected_%d.f32', i));
    writeExpected(expected{i}, mfcc39(wave, rates(i)));
  end
  problem = readBack(tools, out, written, expected, rates);
  if ~isempty(problem)
    failures{end + 1} = sprintf('%s: outputs read back: %s', out, problem);
  end
end

function writeExpected(file, feature)
  fid = fopen(file, 'w', 'ieee-le');
  fwrite(fid, feature, 'float32');
  fclose(fid);
end

% Has scipy or numpy read each report's output and compare it with the float32 values in the
% matching expected file; '' when every one agrees, else what the reader said.
function problem = readBack(tools, out, report, expected, rates)
  manifest = fullfile(out, 'manifest.txt');
  fid = fopen(manifest, 'w');
  for i = 1:numel(report)
    fprintf(fid, '%s\t%s\t%d\t%s\n', report(i).output, expected{i}, rates(i), report(i).file);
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

% The TSV: a header and one line per file, the fields as in the report.
function failures = checkTsv(report, file, failures)
  lines = regexp(fileread(file), '\n', 'split');
  ok = numel(lines) == numel(report) + 2 && isempty(lines{end}) && ...
       strcmp(lines{1}, sprintf('file\toutput\tstatus\tidentifier\tmessage\tframes\tseconds'));
  for i = 1:numel(report)
    if ~ok
      break;
    end
    fields = regexp(lines{i + 1}, '\t', 'split');
    r = report(i);
    ok = numel(fields) == 7 && strcmp(fields{1}, r.file) && strcmp(fields{2}, r.output) && ...
         strcmp(fields{3}, r.status) && strcmp(fields{4}, r.identifier) && ...
         isequaln(str2double(fields{6}), r.frames) && isequaln(str2double(fields{7}), r.seconds);
  end
  if ~ok
    failures{end + 1} = sprintf('%s does not hold the report', file);
  end
end

% Runs on three workers give the serial runs' reports and the same outputs.
function failures = checkParallel(tools, corpus, serial, failures)
  for format = {'mat', 'npy'}
    out = fullfile(tools.scratch, ['parallel_' format{1}]);
    report = mfcc39_corpus(corpus.root, out, 'format', format{1}, 'workers', 3, 'quiet', true);
    reference = serial.(format{1});
    if ~isequaln(rmfield(report, 'output'), rmfield(reference, 'output'))
      failures{end + 1} = sprintf('%s: the report differs from the serial run''s', out);
    end
    for i = find(strcmp({reference.status}, 'ok'))
      if ~sameContents(reference(i).output, report(i).output)
        failures{end + 1} = sprintf('%s differs from the serial run''s', report(i).output);
      end
    end
  end
end

% The same values: a .npy byte for byte, a MAT-file variable by variable (its header holds the
% time it was written).
function same = sameContents(a, b)
  if strcmp(a(end - 3:end), '.npy')
    same = isequal(readBytes(a), readBytes(b));
  else
    same = isequal(load(a), load(b));
  end
end

function bytes = readBytes(file)
  fid = fopen(file, 'r');
  bytes = fread(fid, Inf, 'uint8=>uint8');
  fclose(fid);
end

% A rerun skips every file done and rewrites nothing; a newer input is redone; 'overwrite' redoes
% every file.
function failures = checkRerun(tools, corpus, failures)
  out = fullfile(tools.scratch, 'serial_mat');
  done = strcmp(corpus.status, 'ok');
  outputs = fullfile(out, regexprep(corpus.relative(done), '\.[^.]*$', '.mat'));
  before = identities(outputs);
  report = mfcc39_corpus(corpus.root, out, 'quiet', true);
  expected = corpus.status;
  expected(done) = {'skipped'};
  if ~isequal({report.status}, expected) || ~isequal(identities(outputs), before)
    failures{end + 1} = 'a rerun did not skip every file done, or rewrote an output';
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
    if ~isequal({report.file}, corpus.files(k:K:end)) || ...
       ~exist(fullfile(out, sprintf('mfcc39_corpus_shard_%d_of_%d.tsv', k, K)), 'file')
      failures{end + 1} = sprintf('shard %d of %d did not take files %d, %d + %d, ...', k, K, ...
                                  k, k, K);
    end
    taken = [taken, {report.file}]; %#ok<AGROW>
    reports = [reports; report]; %#ok<AGROW>
  end
  if ~isequal(sort(taken), corpus.files)
    failures{end + 1} = 'the shards do not partition the list';
  end
  reference = serial.npy;
  for i = find(strcmp({reference.status}, 'ok'))
    mine = reports(strcmp({reports.file}, reference(i).file));
    if numel(mine) ~= 1 || ~sameContents(reference(i).output, mine.output)
      failures{end + 1} = sprintf('%s differs from the serial run''s', mine.output);
    end
  end
end

% A list file (paths relative to it), the second channel, a missing file, and two files that
% would give the same output; outputs go under the list's common folder.
function failures = checkList(tools, corpus, failures)
  list = fullfile(corpus.root, 'a', 'list.txt');
  copyfile(fullfile(corpus.root, 'c d', 'twenty-four 22k.wav'), ...
           fullfile(corpus.root, 'c d', 'twenty-four 22k.flac'));
  fid = fopen(list, 'w');
  fprintf(fid, '%s\n', 'b/deep/stéréo 8k.flac', '../c d/twenty-four 22k.wav', '', ...
          '../c d/twenty-four 22k.flac', 'speech 16k.wav', 'missing.wav');
  fclose(fid);
  out = fullfile(tools.scratch, 'list');
  report = mfcc39_corpus(list, out, 'channel', 2, 'quiet', true);
  files = {'a/b/deep/stéréo 8k.flac', 'a/missing.wav', 'a/speech 16k.wav', ...
           'c d/twenty-four 22k.flac', 'c d/twenty-four 22k.wav'};
  % The sorted order puts the .flac first: the .wav clashes with it.
  expected = {'ok', 'failed', 'failed', 'ok', 'failed'};
  identifiers = {'', 'mfcc39:badFile', 'mfcc39:badChannel', '', 'mfcc39:duplicateOutput'};
  outputs = {fullfile(out, 'a/b/deep/stéréo 8k.mat'), '', '', ...
             fullfile(out, 'c d/twenty-four 22k.mat'), ''};
  if ~isequal({report.file}, fullfile(corpus.root, files)) || ...
     ~isequal({report.status}, expected) || ~isequal({report.identifier}, identifiers) || ...
     ~isequal({report.output}, outputs)
    failures{end + 1} = sprintf('the list run gave %s', disp({report.file; report.status; ...
                                report.identifier; report.output}));
    return;
  end
  for i = find(strcmp(expected, 'ok'))
    [wave, fs] = mfcc39_read(report(i).file, 2);
    saved = load(report(i).output);
    if ~isequal(saved.feature, single(mfcc39(wave, fs)))
      failures{end + 1} = sprintf('%s is not the features of channel 2', report(i).output);
    end
  end
  delete(fullfile(corpus.root, 'c d', 'twenty-four 22k.flac'));
  delete(list);
end

% A run on two workers killed in the middle, then rerun: every output complete and correct, no
% temporary file left, no process left running.
function failures = checkKilled(tools, failures)
  kFiles = 400;  % hard links of one file: long enough a run to be killed in the middle
  root = fullfile(tools.scratch, 'killed corpus');
  out = fullfile(tools.scratch, 'killed');
  mkdir(root);
  sh(sprintf('%s -R -n -r 16000 -b 16 -c 1 %s synth 20 sine 200-3000 sine 300', tools.sox, ...
             shell_word(fullfile(root, '000.wav'))));
  sh(sprintf('cd %s && for i in $(seq -w 1 %d); do ln 000.wav $i.wav; done', ...
             shell_word(root), kFiles - 1));
  script = sprintf(['addpath(''%s''); mfcc39_corpus(''%s'', ''%s'', ''format'', ''npy'', ' ...
                    '''workers'', 2);'], tools.functions, root, out);
  % A session of its own, so that its workers are known by its process group.
  pid = str2double(sh(sprintf(['setsid %s --no-gui --no-history --norc --eval %s ' ...
      '> %s 2>&1 & echo $!'], tools.octave, shell_word(script), ...
      shell_word(fullfile(tools.scratch, 'killed.log')))));
  waited = tic;
  while numel(dir(fullfile(out, '*.npy'))) < 10 && toc(waited) < 60
    pause(0.02);
  end
  sh(sprintf('kill -KILL %d', pid));
  written = numel(dir(fullfile(out, '*.npy')));
  fprintf('killed the run with %d of %d outputs written\n', written, kFiles);
  if written >= kFiles
    failures{end + 1} = 'the run to be killed ended first';
  end
  % The rerun starts while the killed run's workers still finish their chunks; they end when
  % they find their session gone.
  reports = {mfcc39_corpus(root, out, 'format', 'npy', 'workers', 2, 'quiet', true)};
  waited = tic;
  while kill(-pid, 0) == 0 && toc(waited) < 10
    pause(0.1);
  end
  if kill(-pid, 9) == 0
    failures{end + 1} = 'the killed run''s workers went on running';
  end
  % As if a kill had come in the middle of writes: of a file whose output is complete, and of
  % the report. A file of the same pattern that is no output's stays.
  leftovers = {'001.npy.4242.part', 'mfcc39_corpus.tsv.77.part'};
  for name = [leftovers, {'notes.12.part'}]
    fid = fopen(fullfile(out, name{1}), 'w');
    fwrite(fid, 1:100);
    fclose(fid);
  end
  reports{2} = mfcc39_corpus(root, out, 'format', 'npy', 'workers', 2, 'quiet', true);
  for r = 1:2
    report = reports{r};
    statuses = unique({report.status});
    if numel(report) ~= kFiles || ~all(ismember(statuses, {'ok', 'skipped'})) || ...
       ~any(strcmp({report.status}, 'skipped'))
      bad = report(~ismember({report.status}, {'ok', 'skipped'}));
      failures{end + 1} = sprintf('rerun %d after the kill gave %s%s', r, ...
                                  strjoin(statuses, ', '), ...
                                  sprintf('; %s: %s', [{bad.file}; {bad.message}]{:}));
    end
  end
  left = dir(fullfile(out, '*.part'));
  if ~isequal({left.name}, {'notes.12.part'})
    failures{end + 1} = sprintf('temporary files left: %s', strjoin({left.name}, ', '));
  end
  [wave, fs] = mfcc39_read(fullfile(root, '000.wav'));
  raw = fullfile(out, 'expected.f32');
  writeExpected(raw, mfcc39(wave, fs));
  problem = readBack(tools, out, report, repmat({raw}, size(report)), repmat(fs, size(report)));
  if ~isempty(problem)
    failures{end + 1} = sprintf('outputs after the kill and the rerun: %s', problem);
  end
end

% Progress off a terminal: a line per tenth of the run at most, then the summary; 'quiet' keeps
% only the summary.
function failures = checkProgress(tools, corpus, failures)
  out = fullfile(tools.scratch, 'progress');
  shown = evalc('mfcc39_corpus(corpus.root, out, ''workers'', 1);');
  lines = regexp(strtrim(shown), '\n', 'split');
  progress = lines(~cellfun(@isempty, regexp(lines, ' of \d+ files, ', 'once')));
  if numel(progress) < 2 || numel(progress) > 10 || ...
     isempty(regexp(progress{end}, sprintf('^mfcc39_corpus: %d of %d files', ...
                    numel(corpus.files), numel(corpus.files)), 'once')) || ...
     isempty(regexp(lines{end}, '^mfcc39_corpus: 5 ok, 0 skipped, 1 short, 2 failed; ', 'once'))
    failures{end + 1} = sprintf('progress and summary: %s', shown);
  end
  shown = evalc('mfcc39_corpus(corpus.root, out, ''workers'', 1, ''quiet'', true);');
  if numel(regexp(strtrim(shown), '\n', 'split')) ~= 1
    failures{end + 1} = sprintf('''quiet'' still showed: %s', shown);
  end
end

% Bad calls give their identifiers before any work.
function failures = checkErrors(tools, corpus, failures)
  out = fullfile(tools.scratch, 'errors');
  calls = {
    {fullfile(tools.scratch, 'no such folder'), out},    'mfcc39:badInput'
    {{}, out},                                           'mfcc39:badInput'
    {{1, 2}, out},                                       'mfcc39:badInput'
    {corpus.root, ''},                                   'mfcc39:badOutdir'
    {corpus.root, fullfile(corpus.files{1}, 'x')},       'mfcc39:badOutdir'
    {corpus.root, out, 'format', 'wav'},                 'mfcc39:badOption'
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
      failures{end + 1} = sprintf('bad call %d gave no error', i);
    catch err
      if ~strcmp(err.identifier, calls{i, 2})
        failures{end + 1} = sprintf('bad call %d gave %s: %s', i, err.identifier, err.message);
      end
    end
  end
  if exist(out, 'dir')
    failures{end + 1} = 'a bad call made the output folder';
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
