function check_build_anywhere(repositoryRoot, scratchDir)
% CHECK_BUILD_ANYWHERE  build_mfcc39 from, of and into folders whose paths hold spaces and quotes:
% a copy of the sources in one such folder builds, from another, into a third given by a relative
% path; the module built there runs, with its help file and the functions of the folder functions
% beside it. A change to the sources rebuilt into the same folder runs in the same session at the
% next call, and the build says that it cleared the old module. Ends in an error naming what
% failed.
  addpath(fullfile(fileparts(mfilename('fullpath')), '..', 'support'));
  if exist('OCTAVE_VERSION', 'builtin')
    confirm_recursive_rmdir(false, 'local');
  end
  base = fullfile(scratchDir, 'build anywhere');
  if exist(base, 'dir')
    rmdir(base, 's');
  end
  sources = fullfile(base, 'the "sources", it''s a copy');
  from = fullfile(base, 'from here, it''s');
  into = fullfile('..', 'into "this" one, it''s');
  intoAbsolute = fullfile(base, 'into "this" one, it''s');
  mkdir(from);
  copySources(repositoryRoot, sources);
  % A function of the folder functions, whatever else it holds, that must land beside the module.
  writeText(fullfile(sources, 'functions', 'mfcc39_probe.m'), ...
            sprintf('function r = mfcc39_probe()\n  r = 39;\nend\n'));

  here = pwd();
  back = onCleanup(@() cd(here));
  cd(from);
  addpath(sources);
  built = build_mfcc39(into);
  failures = {};
  if ~strcmp(built, intoAbsolute)
    failures{end+1} = sprintf('it returned %s, not %s', built, intoAbsolute);
  end
  if ~strcmp(pwd(), from)
    failures{end+1} = sprintf('it left the current folder at %s', pwd());
  end
  expected = [{['mfcc39.' mexext()], 'mfcc39.m'}, listNames(fullfile(sources, 'functions'))];
  missing = expected(~cellfun(@(f) exist(fullfile(intoAbsolute, f), 'file') ~= 0, expected));
  if ~isempty(missing)
    failures{end+1} = sprintf('missing beside the module: %s', strjoin(missing, ', '));
  end
  addpath(intoAbsolute);
  if ~strcmp(which('mfcc39'), fullfile(intoAbsolute, ['mfcc39.' mexext()]))
    failures{end+1} = sprintf('mfcc39 resolves to %s', which('mfcc39'));
  end
  if ~isequal(size(mfcc39(mod(0:15999, 256) - 128, 16000)), [39 99]) || mfcc39_probe() ~= 39
    failures{end+1} = 'the module or the function built there did not run';
  end
  if isempty(strfind(usageMessage(), 'Usage: feature = mfcc39(wave, fs)'))
    failures{end+1} = sprintf('the first build''s usage message is [%s]', usageMessage());
  end

  % The module is loaded now; a changed source, rebuilt into the same folder, must run next.
  messages = fullfile(sources, 'samples', 'host_messages.cpp');
  writeText(messages, strrep(fileread(messages), '"Usage: feature = "', ...
                             '"Usage (rebuilt): feature = "'));
  said = evalc('build_mfcc39(into);');
  if isempty(strfind(said, 'cleared')) || isempty(strfind(said, 'the next call runs the new build'))
    failures{end+1} = sprintf('the rebuild did not say that it cleared the old module:\n%s', said);
  end
  if isempty(strfind(usageMessage(), 'Usage (rebuilt): feature = mfcc39(wave, fs)'))
    failures{end+1} = sprintf('after the rebuild the old module still ran: [%s]', usageMessage());
  end
  rmpath(intoAbsolute);
  rmpath(sources);
  cd(here);
  clear('mfcc39');
  if isempty(failures)
    rmdir(base, 's');  % kept when a check failed, to look into
  end
  report_failures('check_build_anywhere', failures, ...
                  sprintf('built, ran and rebuilt in %s', intoAbsolute));
end

function text = usageMessage()
  try
    mfcc39();
    text = '';
  catch err
    text = err.message;
  end
end

function copySources(root, target)
% What build_mfcc39 reads: itself, the three folders of sources, the folder functions and the list
% of exact-arithmetic flags.
  mkdir(target);
  writeText(fullfile(target, 'build_mfcc39.m'), fileread(fullfile(root, 'build_mfcc39.m')));
  for part = {'gateway', 'samples', 'features', 'features/include', 'functions', 'cmake'}
    mkdir(fullfile(target, part{1}));
    listing = [dir(fullfile(root, part{1}, '*.cpp')); dir(fullfile(root, part{1}, '*.h')); ...
               dir(fullfile(root, part{1}, '*.m')); dir(fullfile(root, part{1}, '*.txt'))];
    for i = 1:numel(listing)
      writeText(fullfile(target, part{1}, listing(i).name), ...
                fileread(fullfile(root, part{1}, listing(i).name)));
    end
  end
end

function names = listNames(folder)
  listing = dir(fullfile(folder, '*.m'));
  names = {listing.name};
end

function writeText(file, text)
  fid = fopen(file, 'w');
  if fid < 0
    error('check_build_anywhere:write', 'cannot write %s', file);
  end
  fwrite(fid, text);
  fclose(fid);
end
