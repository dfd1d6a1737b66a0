function text = unescape_field(field)
%UNESCAPE_FIELD  The text of a field of the engine's report: \\ is a backslash, \t, \n and \r are
%   tab, line feed and carriage return, and \xHH is the byte HH.
  if ~any(field == '\')
    text = field;
    return;
  end
  text = blanks(0);
  i = 1;
  while i <= numel(field)
    c = field(i);
    if c ~= '\' || i == numel(field)
      text(end + 1) = c; %#ok<AGROW>
      i = i + 1;
      continue;
    end
    switch field(i + 1)
      case 't'
        text(end + 1) = char(9); %#ok<AGROW>
      case 'n'
        text(end + 1) = char(10); %#ok<AGROW>
      case 'r'
        text(end + 1) = char(13); %#ok<AGROW>
      case 'x'
        text(end + 1) = char(hex2dec(field(i + 2:i + 3))); %#ok<AGROW>
        i = i + 2;
      otherwise
        text(end + 1) = field(i + 1); %#ok<AGROW>
    end
    i = i + 2;
  end
end
