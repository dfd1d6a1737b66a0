function word = shell_word(text)
% SHELL_WORD  TEXT as one single-quoted word of a POSIX shell command, whatever it holds.
  word = ['''' strrep(text, '''', '''\''''') ''''];
end
