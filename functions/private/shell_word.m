function word = shell_word(text)
%SHELL_WORD  TEXT as one word for the system's shell, whatever it holds.
  if ispc()
    word = ['"' strrep(text, '"', '\"') '"'];
  else
    word = ['''' strrep(text, '''', '''\''''') ''''];
  end
end
