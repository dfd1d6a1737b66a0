% Times feature = mfcc39(wave, rate) in the host on raw signed 8-bit audio from a file; with
% calls = 0 it only loads the audio and makes a matrix the size of the result, the baseline for
% the call's peak memory.
function time_module(module_dir, audio_file, rate, calls)
  addpath(module_dir);
  fid = fopen(audio_file, 'r');
  wave = double(fread(fid, Inf, 'int8=>int8'));
  fclose(fid);
  if calls == 0
    feature = zeros(39, floor((numel(wave) - 320) / 160) + 1);
    printf('baseline: %d samples, %d frames\n', numel(wave), columns(feature));
    return;
  end
  feature = mfcc39(wave, rate);  % warm-up
  seconds = zeros(calls, 1);
  for i = 1:calls
    tic;
    feature = mfcc39(wave, rate);
    seconds(i) = toc;
  end
  t = median(seconds);
  frames = columns(feature);
  printf('module: %d samples, %d frames, median of %d calls %.1f ms: %.0f ns per frame, %.0fx real time\n', ...
         numel(wave), frames, calls, 1e3 * t, 1e9 * t / frames, numel(wave) / rate / t);
  % The host's own share: a module that only returns a result of the same size, once the
  % module's result is gone (so that the session's peak stays the module call's).
  clear feature;
  if exist('host_return', 'file')
    result = host_return(frames);  % warm-up
    for i = 1:calls
      tic;
      result = host_return(frames);
      seconds(i) = toc;
    end
    printf('host return: %.0f ns per frame\n', 1e9 * median(seconds) / frames);
  end
end
