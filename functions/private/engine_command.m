function command = engine_command()
%ENGINE_COMMAND  The command mfcc39 that the functions run, or '' when there is none.
%   COMMAND = ENGINE_COMMAND() is the file that MFCC39_COMMAND names, when it names one; else
%   the command beside these helpers (the Octave package and the CMake build put it here); else
%   mfcc39 on the system's path.
  name = 'mfcc39';
  if ispc()
    name = [name '.exe'];
  end
  command = getenv('MFCC39_COMMAND');
  if ~isempty(command)
    if exist(command, 'file') ~= 2
      error('mfcc39:noCommand', 'MFCC39_COMMAND names %s, which is no file', command);
    end
    return;
  end
  command = fullfile(fileparts(mfilename('fullpath')), name);
  if exist(command, 'file') == 2
    return;
  end
  if ispc()
    [status, found] = system(['where ' name]);
  else
    [status, found] = system(['command -v ' name]);
  end
  command = '';
  if status == 0
    lines = regexp(strtrim(found), '\r?\n', 'split');
    command = lines{1};
  end
end
