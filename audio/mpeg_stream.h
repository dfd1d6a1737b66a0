// What an MPEG audio file's own header says of its length: the "Xing" or "Info" frame that
// encoders write first in a file of variable bit rate (and LAME in every file) may declare the
// bytes of the stream. MPEG decoders conceal damaged frames, so that a file which decodes to
// fewer samples than it declares is damaged when it holds those bytes whole, and cut short when
// it does not.
#pragma once

#include <cstdint>

#include "byte_source.h"

// The bytes of the stream that its first frame declares, counted from that frame (past any ID3v2
// tag); false when it declares none. Leaves the position of `bytes` as it was.
bool declaredStreamBytes(ByteSource& bytes, int64_t& first, int64_t& length);
