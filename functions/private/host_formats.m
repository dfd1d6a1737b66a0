function formats = host_formats()
%HOST_FORMATS  The extensions of the audio files that this host's audioread reads and the engine
%   does not: MATLAB's m4a and mp4, none in Octave (whose audioread decodes with the engine's own
%   libsndfile), and those that MFCC39_HOST_FORMATS lists, separated by commas (which the tests
%   use to make the case in Octave).
  if exist('OCTAVE_VERSION', 'builtin') ~= 0
    formats = {};
  else
    formats = {'m4a', 'mp4'};
  end
  listed = getenv('MFCC39_HOST_FORMATS');
  if ~isempty(listed)
    formats = [formats, regexp(lower(listed), '\s*,\s*', 'split')];
  end
end
