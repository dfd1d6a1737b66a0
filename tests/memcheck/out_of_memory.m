function out_of_memory(moduleDir)
% OUT_OF_MEMORY  Run under an address-space limit that holds a 100 MB int8 wave and its 39 x T
% result but not the module's 400 MB of 32-bit samples: the call must fail with
% mfcc39:outOfMemory, and the same session must go on computing features.
  addpath(moduleDir);
  wave = zeros(1, 1e8, 'int8');
  try
    mfcc39(wave, 16000);
    error('out_of_memory:noError', 'the call succeeded under the limit');
  catch err
    if ~strcmp(err.identifier, 'mfcc39:outOfMemory')
      error('out_of_memory:wrongError', '[%s] %s', err.identifier, err.message);
    end
  end
  clear wave
  f = mfcc39(int8(mod(0:15999, 256) - 128), 16000);
  if ~isequal(size(f), [39 99])
    error('out_of_memory:after', 'after running out, a call gave a %s result', mat2str(size(f)));
  end
  fprintf('out_of_memory: mfcc39:outOfMemory, then a good call\n');
end
