#include "mpeg_stream.h"

#include <cstdio>
#include <cstring>

namespace {
// An ID3v2 tag: "ID3", version, flags, then its size in four bytes of seven bits each; a footer
// of as many bytes again when flag 0x10 is set.
constexpr int kTagHeaderBytes = 10;
constexpr int kTagFooterFlag = 0x10;
// A frame header's bytes, and the checksum that follows it when its protection bit is clear.
constexpr int kFrameHeaderBytes = 4;
constexpr int kChecksumBytes = 2;
// The side information between the header and a Xing frame's tag, by version and channels.
constexpr int kSideBytesMpeg1Mono = 17;
constexpr int kSideBytesMpeg1 = 32;
constexpr int kSideBytesMpeg2Mono = 9;
constexpr int kSideBytesMpeg2 = 17;
// The tag's flags: which of its four-byte big-endian fields follow, frames first, then bytes.
constexpr uint32_t kFramesField = 0x1;
constexpr uint32_t kBytesField = 0x2;
// Enough of the file's start for the tag header and the first frame's Xing fields.
constexpr int kHeadBytes = 64;

uint32_t bigEndian(const unsigned char* at) {
    return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | at[3];
}

bool readAt(ByteSource& bytes, int64_t offset, unsigned char* into, int64_t count) {
    return bytes.seek(offset, SEEK_SET) == offset && bytes.read(into, count) == count;
}
}  // namespace

bool declaredStreamBytes(ByteSource& bytes, int64_t& first, int64_t& length) {
    const int64_t position = bytes.tell();
    unsigned char head[kHeadBytes] = {};
    first = 0;
    bool declared = false;
    if (readAt(bytes, 0, head, kTagHeaderBytes) && std::memcmp(head, "ID3", 3) == 0) {
        first = kTagHeaderBytes + ((int64_t{head[6] & 0x7F} << 21) | ((head[7] & 0x7F) << 14) |
                                   ((head[8] & 0x7F) << 7) | (head[9] & 0x7F));
        if ((head[5] & kTagFooterFlag) != 0) {
            first += kTagHeaderBytes;
        }
    }
    if (readAt(bytes, first, head, kHeadBytes) && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0) {
        const bool mpeg1 = ((head[1] >> 3) & 0x3) == 0x3;
        const bool mono = ((head[3] >> 6) & 0x3) == 0x3;
        const bool checksum = (head[1] & 0x1) == 0;
        const int side = mpeg1 ? (mono ? kSideBytesMpeg1Mono : kSideBytesMpeg1)
                               : (mono ? kSideBytesMpeg2Mono : kSideBytesMpeg2);
        const unsigned char* tag =
            head + kFrameHeaderBytes + (checksum ? kChecksumBytes : 0) + side;
        if (std::memcmp(tag, "Xing", 4) == 0 || std::memcmp(tag, "Info", 4) == 0) {
            const uint32_t flags = bigEndian(tag + 4);
            const unsigned char* field = tag + 8 + ((flags & kFramesField) != 0 ? 4 : 0);
            if ((flags & kBytesField) != 0) {
                length = bigEndian(field);
                declared = true;
            }
        }
    }
    bytes.seek(position, SEEK_SET);
    return declared;
}
