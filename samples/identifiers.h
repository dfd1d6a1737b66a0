// The identifiers of every error and warning the native code raises, named once for all of its
// front ends. Each is "mfcc39:" and a word; callers match on them, so they never change.
#pragma once

// The extraction and its inputs.
constexpr const char* kUsageId = "mfcc39:usage";
constexpr const char* kTooManyOutputsId = "mfcc39:tooManyOutputs";
constexpr const char* kBadWaveId = "mfcc39:badWave";
constexpr const char* kBadRateId = "mfcc39:badRate";
constexpr const char* kTooLongId = "mfcc39:tooLong";
constexpr const char* kOutOfMemoryId = "mfcc39:outOfMemory";
constexpr const char* kPathId = "mfcc39:path";
constexpr const char* kSampleWrapId = "mfcc39:sampleWrap";
constexpr const char* kSilentWaveId = "mfcc39:silentWave";
constexpr const char* kMatrixWaveId = "mfcc39:matrixWave";
constexpr const char* kQuietAudioId = "mfcc39:quietAudio";
constexpr const char* kBadFrameCountId = "mfcc39:badFrameCount";

// The conversion of audio values.
constexpr const char* kBadAudioId = "mfcc39:badAudio";
constexpr const char* kBadBitsId = "mfcc39:badBits";
constexpr const char* kNarrowSamplesId = "mfcc39:narrowSamples";

// Decoding files.
constexpr const char* kBadFileId = "mfcc39:badFile";
constexpr const char* kBadChannelId = "mfcc39:badChannel";
constexpr const char* kReadFailedId = "mfcc39:readFailed";
constexpr const char* kCorruptAudioId = "mfcc39:corruptAudio";
constexpr const char* kTruncatedFileId = "mfcc39:truncatedFile";  // a warning: read to its end
constexpr const char* kStoppedId = "mfcc39:stopped";

// A corpus run.
constexpr const char* kBadOptionId = "mfcc39:badOption";
constexpr const char* kBadInputId = "mfcc39:badInput";
constexpr const char* kNoFilesId = "mfcc39:noFiles";
constexpr const char* kBadOutdirId = "mfcc39:badOutdir";
constexpr const char* kBadFolderId = "mfcc39:badFolder";
constexpr const char* kDuplicateInputId = "mfcc39:duplicateInput";
constexpr const char* kDuplicateOutputId = "mfcc39:duplicateOutput";
constexpr const char* kBadKeyId = "mfcc39:badKey";
constexpr const char* kPipeFailedId = "mfcc39:pipeFailed";
constexpr const char* kBadSegmentId = "mfcc39:badSegment";
constexpr const char* kOutputIsInputId = "mfcc39:outputIsInput";
constexpr const char* kUnsafeOutputId = "mfcc39:unsafeOutput";
constexpr const char* kWriteFailedId = "mfcc39:writeFailed";
