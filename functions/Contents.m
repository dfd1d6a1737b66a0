% mfcc39  Speech features: 39 per frame of about 10 ms, defined bit for bit.
%
% Feature extraction
%   mfcc39         - 39 x T features of a wave: mel cepstra, energy, deltas, accelerations.
%
% Reading and converting audio
%   mfcc39_read    - One channel of an audio file, as the 8-bit values that mfcc39 takes.
%   mfcc39_convert - Audio samples in memory to the 8-bit values that mfcc39 takes.
%
% Frame positions
%   mfcc39_frames  - Where each of mfcc39's frames starts, and how long it is.
%
% Whole corpora
%   mfcc39_corpus  - Feature files for a whole corpus: a folder, a list or a data directory.
%   mfcc39_read_ark - The matrices of an archive or of its index (feats.scp, cmvn.scp).
%
% Each function's help gives its calls, options, errors and an example: help mfcc39_read.
