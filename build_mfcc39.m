function [folder, flags, sources] = build_mfcc39(folder)
% BUILD_MFCC39  Compiles the mfcc39 module with this host's own mex command.
%   BUILD_MFCC39 builds mfcc39 for the running host, GNU Octave or MATLAB, into build/octave or
%   build/matlab beside this file, puts the help file mfcc39.m and the functions of the folder
%   functions beside the module (with the rules module mfcc39_rules and their helpers in
%   private/), and prints the addpath call that makes them all usable. The command mfcc39, which
%   mfcc39_corpus runs and mfcc39_read uses where it can, is built with CMake (see the README).
%   BUILD_MFCC39(FOLDER) builds into FOLDER instead, creating it if needed; a relative FOLDER is
%   taken from the current folder.
%   FOLDER = BUILD_MFCC39(...) returns the absolute path of the folder that holds the module.
%   [FOLDER, FLAGS] = BUILD_MFCC39(...) also returns the flags that kept the arithmetic exact,
%   as one line of text.
%   [FOLDER, FLAGS, SOURCES] = BUILD_MFCC39(...) also returns what each module was compiled from,
%   as the project's list of components, cmake/components.txt, names it: a struct with a field
%   per module, mfcc39 and mfcc39_rules, each a struct of the sources and the folders whose
%   headers they include, as cell arrays of paths relative to the top of the project, sorted.
%
%   Any of the paths may hold spaces and quotes: the compiler runs in a temporary folder of its
%   own on copies of the sources, and the module is copied into FOLDER afterwards. A module of
%   the same name loaded in this session is then cleared, so that the next call runs the new
%   build, and the build says so.
%
%   The features are defined bit for bit, so the module is compiled without contraction of
%   multiplies and adds into fused operations, and on 32-bit x86 with SSE2 arithmetic rather than
%   x87's extended precision, with the flags of the project's one list of them,
%   cmake/exact_arithmetic.txt: -std=c++17 -ffp-contract=off for GCC, MinGW-w64, Clang and Apple
%   Clang (with -msse2 -mfpmath=sse on 32-bit x86), /std:c++17 /fp:precise for MSVC (with
%   /arch:SSE2 on 32-bit x86); the build prints them. Needs a C++17 compiler that mex is set up
%   to use (in MATLAB, see mex -setup C++; in Octave on Debian, the octave-dev package).
%
%   Errors: build_mfcc39:folder (FOLDER cannot be created), build_mfcc39:compiler (MATLAB has no
%   C++ compiler set up), build_mfcc39:copy (a file cannot be copied). Warning:
%   build_mfcc39:locked (the loaded module is locked in memory, so the old build stays in use).
%
%   Example: build into a folder of your own and use it
%     build_mfcc39(fullfile(tempdir, 'my mfcc39'));
%     addpath(fullfile(tempdir, 'my mfcc39'));
%     feature = mfcc39(zeros(1, 16000), 16000);

name = 'mfcc39';
root = fileparts(mfilename('fullpath'));
isOctave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
if nargin < 1
    if isOctave
        folder = fullfile(root, 'build', 'octave');
    else
        folder = fullfile(root, 'build', 'matlab');
    end
end
makeFolder(folder);
folder = absolutePath(folder);

% The host's mex passes paths to a shell unquoted, so it is given relative ones without spaces
% or quotes: copies of the sources in a temporary folder, from which it runs.
scratch = tempname();
mkdir(scratch);
previous = pwd();
leave = onCleanup(@() leaveScratch(previous, scratch, isOctave));
% The module, and the rules module that its functions keep private, each made of what the list
% of components names, whose folders are copied whole.
modules = {name, [name '_rules']};
places = {folder, fullfile(folder, 'private')};
sources = struct();
for m = 1:numel(modules)
    sources.(modules{m}) = componentParts(root, modules{m});
    for part = sources.(modules{m}).folders
        if ~exist(fullfile(scratch, part{1}), 'dir')
            makeFolder(fullfile(scratch, part{1}));
            for pattern = {'*.cpp', '*.h'}
                listing = dir(fullfile(root, part{1}, pattern{1}));
                for i = 1:numel(listing)
                    copyFile(fullfile(root, part{1}, listing(i).name), ...
                             fullfile(scratch, part{1}, listing(i).name));
                end
            end
        end
    end
end
cd(scratch);

if isOctave
    % Octave's mex compiles with the flags in CXXFLAGS (GCC, or Clang on macOS): add ours to its
    % defaults for this build.
    saved = getenv('CXXFLAGS');
    restore = onCleanup(@() setenv('CXXFLAGS', saved));
    flags = exactFlags(root, 'gnu', is32BitX86(computer()));
    fprintf('compiling with %s\n', flags);
    setenv('CXXFLAGS', [strtrim(mkoctfile('-p', 'CXXFLAGS')) ' ' flags]);
    for m = 1:numel(modules)
        parts = sources.(modules{m});
        mex(parts.include{:}, '-o', [modules{m} '.' mexext()], parts.sources{:});
    end
else
    compiler = mex.getCompilerConfigurations('C++', 'Selected');
    if isempty(compiler)
        error('build_mfcc39:compiler', 'no C++ compiler is set up for mex: run mex -setup C++');
    end
    if strcmp(compiler.Manufacturer, 'Microsoft')
        flags = exactFlags(root, 'msvc', is32BitX86(computer('arch')));
        setting = ['COMPFLAGS=$COMPFLAGS ' flags];
    else
        % GCC on Linux, MinGW-w64 on Windows, Apple Clang on macOS (arm64 and x86_64).
        flags = exactFlags(root, 'gnu', is32BitX86(computer('arch')));
        setting = ['CXXFLAGS=$CXXFLAGS ' flags];
    end
    fprintf('compiling with %s\n', flags);
    for m = 1:numel(modules)
        parts = sources.(modules{m});
        mex(parts.include{:}, '-outdir', '.', '-output', modules{m}, setting, parts.sources{:});
    end
end

% The old modules go from memory before their files are replaced: a library still mapped must
% not be overwritten in place.
cleared = clearLoaded(name, isOctave);
makeFolder(places{2});
for m = 1:numel(modules)
    clearLoaded(modules{m}, isOctave);
    target = fullfile(places{m}, [modules{m} '.' mexext()]);
    if exist(target, 'file')
        delete(target);
    end
    copyFile(fullfile(scratch, [modules{m} '.' mexext()]), target);
end
% The help file, and the functions that go with the module, with their private helpers.
copyFile(fullfile(root, 'gateway', [name '.m']), fullfile(folder, [name '.m']));
for part = {'', 'private'}
    extras = dir(fullfile(root, 'functions', part{1}, '*.m'));  % none when the folder is missing
    for i = 1:numel(extras)
        copyFile(fullfile(root, 'functions', part{1}, extras(i).name), ...
                 fullfile(folder, part{1}, extras(i).name));
    end
end

fprintf('built %s in %s\n', name, folder);
if ~isempty(cleared)
    fprintf('%s\n', cleared);
end
fprintf('to use it: addpath(''%s'')\n', strrep(folder, '''', ''''''));
if nargout == 0
    clear('folder');  % nothing to print as ans when the call asks for no output
end
sources = structfun(@(parts) rmfield(parts, 'include'), sources, 'UniformOutput', false);
end

function parts = componentParts(root, component)
% What the list of components, cmake/components.txt, makes COMPONENT of, with everything it builds
% on: PARTS.sources (folders' sources found in ROOT), PARTS.folders and PARTS.include (the -I
% options of the folders), paths relative to ROOT with / between names, sorted.
lines = regexp(fileread(fullfile(root, 'cmake', 'components.txt')), '\r?\n', 'split');
made = struct();
for i = 1:numel(lines)
    words = regexp(strtrim(lines{i}), '\s+', 'split');
    if ~isempty(words{1}) && words{1}(1) ~= '#'
        made.(words{1}) = words(2:end);
    end
end
pending = {component};
closure = {};
while ~isempty(pending)
    current = pending{1};
    pending(1) = [];
    closure{end + 1} = current; %#ok<AGROW>
    for word = made.(current)
        if word{1}(1) == '+' && ~any(strcmp(word{1}(2:end), [closure, pending]))
            pending{end + 1} = word{1}(2:end); %#ok<AGROW>
        end
    end
end
parts.sources = {};
parts.folders = {};
for c = 1:numel(closure)
    for word = made.(closure{c})
        if any(word{1}(1) == '+=')
            continue;
        elseif word{1}(end) == '/'
            part = word{1}(1:end - 1);
            listing = dir(fullfile(root, part, '*.cpp'));
            parts.sources = [parts.sources, strcat([part '/'], {listing.name})];
        else
            part = fileparts(word{1});
            if ~strcmp(word{1}(end - 1:end), '.h')
                parts.sources{end + 1} = word{1};
            end
        end
        parts.folders{end + 1} = part;
    end
end
parts.sources = sort(unique(parts.sources));
parts.folders = sort(unique(parts.folders));
parts.include = strcat('-I', parts.folders);
end

function said = clearLoaded(name, isOctave)
% Clears the module `name` from memory; returns what to tell the user, empty if nothing was done.
if mislocked(name)
    warning('build_mfcc39:locked', ['%s is locked in memory, so the session keeps running the ' ...
            'old build: run munlock(''%s''), clear %s, or start a new session'], name, name, name);
    said = '';
    return;
end
if isOctave
    % Octave cannot list what it has loaded; clearing a function it has not loaded does nothing.
    clear('-f', name);
    said = sprintf('cleared any %s loaded in this session: the next call runs the new build', name);
    return;
end
[~, loaded] = inmem();
[~, loaded] = cellfun(@fileparts, loaded, 'UniformOutput', false);
said = '';
if any(strcmp(loaded, name))
    clear(name);
    said = sprintf('cleared the %s loaded in this session: the next call runs the new build', name);
end
end

function makeFolder(folder)
% Makes FOLDER when it is missing.
if ~exist(folder, 'dir')
    [made, message] = mkdir(folder);
    if ~made
        error('build_mfcc39:folder', 'cannot create %s: %s', folder, message);
    end
end
end

function path = absolutePath(folder)
% The absolute path of an existing folder, relative ones taken from the current folder.
here = pwd();
cd(folder);
path = pwd();
cd(here);
end

function copyFile(source, target)
% Copies one file byte for byte; unlike copyfile, no shell sees the paths.
input = fopen(source, 'r');
if input < 0
    error('build_mfcc39:copy', 'cannot read %s', source);
end
bytes = fread(input, Inf, 'uint8=>uint8');
fclose(input);
output = fopen(target, 'w');
if output < 0
    error('build_mfcc39:copy', 'cannot write %s', target);
end
written = fwrite(output, bytes, 'uint8');
fclose(output);
if written ~= numel(bytes)
    error('build_mfcc39:copy', 'cannot write %s', target);
end
end

function leaveScratch(previous, scratch, isOctave)
% Back to the folder the build started from, and the temporary folder removed.
cd(previous);
if isOctave
    confirm_recursive_rmdir(false, 'local');
end
rmdir(scratch, 's');
end

function flags = exactFlags(root, family, x86)
% The flags that keep the arithmetic exactly as written for the compiler FAMILY ('gnu' or 'msvc'),
% on 32-bit x86 when X86, from the project's one list of them, as one line.
processors = {'any'};
if x86
    processors{end + 1} = 'x86_32';
end
lines = regexp(fileread(fullfile(root, 'cmake', 'exact_arithmetic.txt')), '\r?\n', 'split');
flags = {};
for i = 1:numel(lines)
    fields = regexp(strtrim(lines{i}), '\s+', 'split');
    if numel(fields) > 2 && strcmp(fields{1}, family) && any(strcmp(fields{2}, processors))
        flags = [flags, fields(3:end)]; %#ok<AGROW>
    end
end
flags = strjoin(flags, ' ');
end

function x86 = is32BitX86(platform)
% True for 32-bit x86: MATLAB's win32 and glnx86, or a GNU triplet such as i686-w64-mingw32.
x86 = any(strcmp(platform, {'win32', 'glnx86'})) || ~isempty(regexp(platform, '^i[3-6]86', 'once'));
end
