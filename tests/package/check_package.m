function check_package(tarball, prefix, listFile, cmakeModuleDir, samplePath, withEngine)
% CHECK_PACKAGE  Installs the package TARBALL with pkg into PREFIX, listed in LISTFILE, and checks
% it as a user meets it: the listing, every function of INDEX found in the package and with help,
% the help of the functions' folder, pkg test of every file that has tests, the module's exports,
% its result on the bundled sample SAMPLEPATH bit for bit equal to the CMake module's in
% CMAKEMODULEDIR, with WITHENGINE (the engine's libraries installed) the command the package
% built and mfcc39_corpus running it on the sample, and an uninstall that leaves PREFIX empty.
% Ends in an error, listing every failed check, when any fails.
  addpath(fullfile(fileparts(mfilename('fullpath')), '..', 'support'));
  failures = {};
  % The machine's own package lists are never read or written. As root, pkg installs and
  % uninstalls for every user unless told -local.
  pkg('prefix', prefix, prefix);
  pkg('local_list', listFile);
  pkg('global_list', [listFile '.global']);

  pkg('install', '-local', tarball);
  [~, name] = fileparts(tarball);
  version = regexprep(name, '^mfcc39-(.*)\.tar$', '$1');
  installed = pkg('list');
  if numel(installed) ~= 1 || ~strcmp(installed{1}.name, 'mfcc39') || ...
     ~strcmp(installed{1}.version, version) || ~strncmp(installed{1}.dir, prefix, numel(prefix))
    error('check_package:install', 'pkg list does not show mfcc39 %s installed in %s', ...
          version, prefix);
  end
  packageDir = installed{1}.dir;
  if ~exist(listFile, 'file')
    failures{end+1} = sprintf('the package list %s was not written', listFile);
  end

  pkg('load', 'mfcc39');
  failures = [failures, checkFunctions(packageDir, prefix)];
  failures = [failures, checkTests(packageDir)];
  failures = [failures, checkExports(which('mfcc39'))];
  if withEngine
    failures = [failures, checkCorpus(packageDir, prefix, samplePath)];
  end
  failures = [failures, checkAgainstCMake(prefix, cmakeModuleDir, samplePath)];

  pkg('uninstall', '-local', 'mfcc39');
  left = pkg('list');
  if ~isempty(left)
    failures{end+1} = sprintf('pkg list shows %s after the uninstall', ...
                              strjoin(cellfun(@(p) p.name, left, 'UniformOutput', false), ', '));
  end
  left = dir(prefix);
  left = setdiff({left.name}, {'.', '..'});
  if ~isempty(left)
    failures{end+1} = sprintf('the uninstall left %s in the prefix', strjoin(left, ', '));
  end

  report_failures('check_package', failures);
end

function failures = checkCorpus(packageDir, prefix, samplePath)
% The package built the command beside its functions, and mfcc39_corpus runs it: the sample's
% features and digest are the module's.
  failures = {};
  command = fullfile(packageDir, 'private', 'mfcc39');
  [status, info] = system(sprintf('test -x "%s"', command));
  if status ~= 0
    failures{end+1} = sprintf('the package holds no command %s: %s', command, info);
    return;
  end
  corpus = [prefix '_corpus'];
  mkdir(corpus);
  copyfile(samplePath, corpus);
  out = [prefix '_features'];
  report = mfcc39_corpus(corpus, out, 'format', 'npy', 'quiet', true);
  [wave, fs] = mfcc39_read(samplePath);
  feature = mfcc39(wave, fs);
  expected = hash('sha256', char(typecast(single(feature(:))', 'uint8')));
  if numel(report) ~= 1 || ~strcmp(report.status, 'ok') || ~strcmp(report.sha256, expected)
    failures{end+1} = sprintf('mfcc39_corpus in the package gave %s', disp(report));
  end
  confirm_recursive_rmdir(false, 'local');
  rmdir(corpus, 's');
  rmdir(out, 's');
end

function failures = checkFunctions(packageDir, prefix)
% INDEX names exactly the package's functions; each resolves into the prefix and has help, and
% the help of the functions' folder (Contents.m) names every one.
  failures = {};
  text = fileread(fullfile(packageDir, 'packinfo', 'INDEX'));
  lines = strsplit(text, char(10));
  indexed = {};
  for i = 1:numel(lines)
    if ~isempty(lines{i}) && isspace(lines{i}(1))
      indexed = [indexed, strsplit(strtrim(lines{i}))]; %#ok<AGROW>
    end
  end
  listing = dir(fullfile(packageDir, '*.m'));
  shipped = [setdiff(regexprep({listing.name}, '\.m$', ''), {'Contents'}), {'mfcc39'}];
  if ~isequal(sort(indexed), sort(shipped))
    failures{end+1} = sprintf('INDEX lists [%s], the package holds [%s]', ...
                              strjoin(sort(indexed), ' '), strjoin(sort(shipped), ' '));
  end
  contents = evalc('help(packageDir)');
  for i = 1:numel(shipped)
    where = which(shipped{i});
    if ~strncmp(where, prefix, numel(prefix))
      failures{end+1} = sprintf('%s resolves to [%s], not into the package', shipped{i}, where);
    end
    try
      helpText = evalc(sprintf('help %s', shipped{i}));
    catch err
      helpText = '';
      failures{end+1} = sprintf('help %s: %s', shipped{i}, err.message);
    end
    if isempty(regexp(helpText, ['\<' upper(shipped{i}) '\>'], 'once'))
      failures{end+1} = sprintf('help %s does not show its help text', shipped{i});
    end
    if isempty(regexp(contents, ['\<' shipped{i} '\>'], 'once'))
      failures{end+1} = sprintf('the help of the package''s folder does not name %s', shipped{i});
    end
  end
  [~, ~, extension] = fileparts(which('mfcc39'));
  if ~strcmp(extension, '.mex')
    failures{end+1} = sprintf('mfcc39 resolves to %s, not to the compiled module', which('mfcc39'));
  end
end

function failures = checkTests(packageDir)
% pkg test runs every installed file that holds tests, and none fails.
  failures = {};
  output = evalc('pkg(''test'', ''mfcc39'')');
  fprintf('%s', output);
  passed = regexp(output, 'PASS\s+(\d+)', 'tokens', 'once');
  failed = regexp(output, 'FAIL\s+(\d+)', 'tokens', 'once');
  if isempty(passed) || isempty(failed)
    failures{end+1} = 'pkg test printed no summary';
    return;
  end
  if str2double(failed{1}) ~= 0 || str2double(passed{1}) == 0
    failures{end+1} = sprintf('pkg test: %s passed, %s failed', passed{1}, failed{1});
  end
  files = [dir(fullfile(packageDir, '*.m')); dir(fullfile(packageDir, '*', '*.m'))];
  for i = 1:numel(files)
    if ~isempty(regexp(fileread(fullfile(files(i).folder, files(i).name)), '^%!', 'once', ...
                       'lineanchors')) && isempty(strfind(output, files(i).name))
      failures{end+1} = sprintf('pkg test did not run the tests of %s', files(i).name);
    end
  end
end

function failures = checkExports(module)
% The module that pkg built exports its entry point and nothing else.
  failures = {};
  [status, output] = system(sprintf('nm -D --defined-only "%s"', module));
  symbols = regexp(strtrim(output), '\S+$', 'match', 'lineanchors');
  if status ~= 0 || ~isequal(symbols, {'mexFunction'})
    failures{end+1} = sprintf('the package''s module exports [%s]', strjoin(symbols, ' '));
  end
end

function failures = checkAgainstCMake(prefix, cmakeModuleDir, samplePath)
% The module pkg compiled and the CMake build's give the same bits on the bundled sample.
  failures = {};
  [wave, fs] = mfcc39_read(samplePath);
  fromPackage = mfcc39(wave, fs);
  packageModule = which('mfcc39');
  pkg('unload', 'mfcc39');
  addpath(cmakeModuleDir);
  clear mfcc39;
  cmakeModule = which('mfcc39');
  fromCMake = mfcc39(wave, fs);
  rmpath(cmakeModuleDir);
  clear mfcc39;
  if ~strncmp(packageModule, prefix, numel(prefix)) || ...
     ~strncmp(cmakeModule, cmakeModuleDir, numel(cmakeModuleDir))
    failures{end+1} = sprintf('the comparison ran [%s] and [%s]', packageModule, cmakeModule);
  elseif size(fromPackage, 2) < 100 || ~isequal(size(fromPackage), size(fromCMake)) || ...
     ~isequal(typecast(fromPackage(:), 'uint64'), typecast(fromCMake(:), 'uint64'))
    failures{end+1} = 'the package''s module and the CMake module differ on the bundled sample';
  end
end
