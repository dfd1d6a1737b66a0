function out_of_memory(moduleDir)
% OUT_OF_MEMORY  Run under an address-space limit that holds a 100 MB int8 wave but not everything
% a call on it needs (its 195 MB result and the host's copy of it, the module's buffers): the call
% must end in a clean out-of-memory error, the module's own or the host's from inside the call,
% and the same session must go on computing features.
  addpath(moduleDir);
  wave = zeros(1, 1e8, 'int8');
  try
    mfcc39(wave, 16000);
    error('out_of_memory:noError', 'the call succeeded under the limit');
  catch err
    if ~any(strcmp(err.identifier, {'mfcc39:outOfMemory', 'Octave:bad-alloc'}))
      error('out_of_memory:wrongError', '[%s] %s', err.identifier, err.message);
    end
    fprintf('out_of_memory: [%s] %s\n', err.identifier, err.message);
  end
  clear wave
  f = mfcc39(int8(mod(0:15999, 256) - 128), 16000);
  if ~isequal(size(f), [39 99])
    error('out_of_memory:after', 'after running out, a call gave a %s result', mat2str(size(f)));
  end
  fprintf('out_of_memory: then a good call\n');
end
