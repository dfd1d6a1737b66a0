% mfcc39  Speech features: 39 per 10 ms frame, defined bit for bit.
%
% Feature extraction
%   mfcc39        - 39 x T features of a wave: mel cepstra, energy, deltas, accelerations.
%
% The module's help:  help mfcc39
