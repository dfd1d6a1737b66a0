function check_sources(sources, table)
%CHECK_SOURCES  Fails unless each module that build_mfcc39 compiled was made of the sources and
%   folders that CMake built it of, as the configure wrote them into TABLE (components_cmake.txt:
%   lines of a component, a kind and its words).
lines = regexp(fileread(table), '\n', 'split');
for module = fieldnames(sources)'
  for kind = {'sources', 'folders'}
    prefix = [module{1} ' ' kind{1}];
    line = lines(strncmp(lines, [prefix ' '], numel(prefix) + 1) | strcmp(lines, prefix));
    assert(numel(line) == 1, 'CMake built no %s', module{1});
    expected = strtrim(line{1}(numel(prefix) + 1:end));
    got = strjoin(sources.(module{1}).(kind{1}), ' ');
    assert(strcmp(got, expected), ['build_mfcc39 made %s of the %s ''%s'', CMake of ''%s'': ' ...
           'each reads cmake/components.txt; mend the reader that disagrees'], module{1}, ...
           kind{1}, got, expected);
  end
end
printf('build_mfcc39 made %s of what CMake built them of\n', strjoin(fieldnames(sources)', ' and '));
end
