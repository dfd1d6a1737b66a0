// What a DecoderState holds (mfcc39_audio.h), and how a call takes the buffers it decodes
// through: the request's state's, or its own for the one call.
#pragma once

#include <cstdint>
#include <vector>

#include "byte_source.h"
#include "channel_reader.h"
#include "mfcc39_audio.h"

struct DecoderBuffers {
    ByteSource bytes;
    ReaderBuffers reader;
    std::vector<int32_t> tail;  // what a stretch keeps for the next
};

// The buffers a call decodes through: those of `request.decoder`, or else `own`.
DecoderBuffers& buffersFor(const AudioRequest& request, DecoderBuffers& own);
