function folder = build_mfcc39(folder)
% BUILD_MFCC39  Compiles the mfcc39 module with this host's own mex command.
%   BUILD_MFCC39 builds mfcc39 for the running host, GNU Octave or MATLAB, into build/octave or
%   build/matlab beside this file, puts the help file mfcc39.m beside the module, and prints the
%   addpath call that makes it usable.
%   BUILD_MFCC39(FOLDER) builds into FOLDER instead, creating it if needed.
%   FOLDER = BUILD_MFCC39(...) returns the folder that holds the module.
%
%   The features are defined bit for bit, so the module is compiled without contraction of
%   multiplies and adds into fused operations, and on 32-bit x86 with SSE2 arithmetic rather than
%   x87's extended precision. Needs a C++17 compiler that mex is set up to use (in MATLAB, see
%   mex -setup C++; in Octave on Debian, the octave-dev package).

root = fileparts(mfilename('fullpath'));
isOctave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
if nargin < 1
    if isOctave
        folder = fullfile(root, 'build', 'octave');
    else
        folder = fullfile(root, 'build', 'matlab');
    end
end
if ~exist(folder, 'dir')
    [made, message] = mkdir(folder);
    if ~made
        error('build_mfcc39:folder', 'cannot create %s: %s', folder, message);
    end
end

% The module is the gateway and the extraction, compiled together: every .cpp of both folders.
sources = {};
for part = {'gateway', 'features'}
    listing = dir(fullfile(root, part{1}, '*.cpp'));
    sources = [sources, cellfun(@(name) fullfile(root, part{1}, name), {listing.name}, ...
                                'UniformOutput', false)]; %#ok<AGROW>
end
include = ['-I' fullfile(root, 'features')];

if isOctave
    % Octave's mex compiles with the flags in CXXFLAGS: add ours to its defaults for this build.
    saved = getenv('CXXFLAGS');
    restore = onCleanup(@() setenv('CXXFLAGS', saved));
    flags = strjoin(exactGnuFlags(is32BitX86(computer())), ' ');
    setenv('CXXFLAGS', [strtrim(mkoctfile('-p', 'CXXFLAGS')) ' ' flags]);
    mex(include, '-o', fullfile(folder, 'mfcc39.mex'), sources{:});
else
    compiler = mex.getCompilerConfigurations('C++', 'Selected');
    if isempty(compiler)
        error('build_mfcc39:compiler', 'no C++ compiler is set up for mex: run mex -setup C++');
    end
    if strcmp(compiler.Manufacturer, 'Microsoft')
        % Microsoft's compiler contracts nothing under /fp:precise; SSE2 is its 32-bit default,
        % named here so that no older setting can bring x87 back.
        flags = '/std:c++17 /fp:precise';
        if is32BitX86(computer('arch'))
            flags = [flags ' /arch:SSE2'];
        end
        setting = ['COMPFLAGS=$COMPFLAGS ' flags];
    else
        setting = ['CXXFLAGS=$CXXFLAGS ' strjoin(exactGnuFlags(is32BitX86(computer('arch'))), ' ')];
    end
    mex(include, '-outdir', folder, '-output', 'mfcc39', setting, sources{:});
end

[copied, message] = copyfile(fullfile(root, 'gateway', 'mfcc39.m'), folder);
if ~copied
    error('build_mfcc39:help', 'cannot copy the help file mfcc39.m: %s', message);
end
fprintf('built mfcc39 in %s\nto use it: addpath(''%s'')\n', folder, folder);
end

function flags = exactGnuFlags(x86)
% The flags that keep a GNU-style compiler's arithmetic exactly as written.
flags = {'-std=c++17', '-ffp-contract=off'};
if x86
    flags = [flags, {'-msse2', '-mfpmath=sse'}];
end
end

function x86 = is32BitX86(platform)
% True for 32-bit x86: MATLAB's win32 and glnx86, or a GNU triplet such as i686-w64-mingw32.
x86 = any(strcmp(platform, {'win32', 'glnx86'})) || ~isempty(regexp(platform, '^i[3-6]86', 'once'));
end
