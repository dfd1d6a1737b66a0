function [wave, fs] = read_by_host(file, channel, normalise)
%READ_BY_HOST  One channel of FILE (or the mean of its channels, for CHANNEL 'mean') through the
%   host's audioread, as mfcc39_read gives it. The file
%   is read as double, which both hosts scale exactly by 2^-(b - 1) for every PCM depth, so that
%   the one rule of mfcc39_convert covers every format.
  try
    [samples, fs] = audioread(file);
    channels = size(samples, 2);
    if isempty(samples)
      info = audioinfo(file);
      channels = info.NumChannels;
    end
  catch err
    error('mfcc39:badFile', 'mfcc39_read: cannot read ''%s'': %s', file, err.message);
  end
  meanOfChannels = ischar(channel);
  if ~meanOfChannels && channel > channels
    error('mfcc39:badChannel', ...
          'mfcc39_read: CHANNEL must be a whole number from 1 to %d, the channels of ''%s''', ...
          channels, file);
  end
  if isempty(samples)
    wave = zeros(0, 1);
    return;
  end
  if meanOfChannels
    % The channels added in their order, then divided by their count.
    x = samples(:, 1);
    for c = 2:channels
      x = x + samples(:, c);
    end
    x = x / channels;
  else
    x = samples(:, channel);
  end
  if any(isnan(x))
    error('mfcc39:badFile', 'mfcc39_read: ''%s'' holds NaN, which has no 8-bit value', file);
  end
  peak = max(abs(x));
  if strcmp(normalise, 'peak') && peak > 0
    x = x / peak;
  end
  wave = mfcc39_convert(x);
end
