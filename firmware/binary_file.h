// The binary firmware file: an 8-byte header (the caller's value, the CRC
// length = part length - 576, the tool CRC-16 over that many bytes of the
// part; all big-endian), then the image part. The library's conversion and
// the corvane tool write it with this one function.
#pragma once

#include <cstdint>

namespace corvane::firmware {

// The binary file's CRC length leaves this much of the part out.
inline constexpr uint32_t kConvertCrcWindow = 576;

// part: the image from the start offset, length bytes, at least
// kConvertCrcWindow. The file is written beside output and renamed over it
// once on disk, so a failure never leaves a half-written output or clobbers
// the old one. Returns 0 with crc set, or CV_E_FILE_CREATE with errno
// telling why.
int32_t WriteBinaryFile(const char* output, const uint8_t* part, uint32_t length, uint32_t value, uint16_t& crc);

}  // namespace corvane::firmware
