// The binary firmware file: an 8-byte header (the caller's value, the CRC
// length = part length - 576, the tool CRC-16 over that many bytes of the
// part; all big-endian), then the image part. The library's conversion and
// the corvane tool write it with these functions.
#pragma once

#include <cstdint>

namespace corvane::firmware {

// The binary file's CRC length leaves this much of the part out.
inline constexpr uint32_t kConvertCrcWindow = 576;

// part: the image from the start offset, length bytes, at least
// kConvertCrcWindow. What stands at output decides how it is written:
// - a regular file, or no file yet: symbolic links are followed to their
//   final target (the links stay); the file is written under a temporary
//   name in the target's folder, put on disk and renamed over the target,
//   so a failure never leaves a half-written output or clobbers the old
//   one. The new file keeps the old one's mode, and its owner and group as
//   far as the process may set them; a new file gets 0666 less the umask.
//   Other hard links of an old file keep the old bytes.
// - anything else that can be opened for writing (a named pipe, a character
//   device such as /dev/null or a terminal): written to directly, neither
//   replaced nor truncated.
// Returns 0 with crc set, or CV_E_FILE_CREATE with errno telling why
// (EISDIR for a directory).
int32_t WriteBinaryFile(const char* output, const uint8_t* part, uint32_t length, uint32_t value, uint16_t& crc);

// The same bytes to an open descriptor (corvane's standard output), written
// whole; CV_E_FILE_CREATE with errno when the descriptor refuses them.
int32_t WriteBinaryTo(int fd, const uint8_t* part, uint32_t length, uint32_t value, uint16_t& crc);

}  // namespace corvane::firmware
