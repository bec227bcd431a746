/*
 * Writes a firmware part behind an 8-byte header, to a named file or to an open descriptor. Both
 * routes check the length, build the header, write it ahead of the part and set crc only on
 * success; a failure returns CV_E_FILE_CREATE with the cause in errno. The named route ends in
 * Commit or Abandon, while the descriptor route writes directly, so a failure can leave partial
 * output.
 */
#include "firmware/binary_file.h"

#include <unistd.h>

#include <cerrno>

#include "firmware/image_file.h"
#include "util/file_replacement.h"
#include "wce_corvane.h"

namespace corvane::firmware {
namespace {

// The 8 header bytes and the CRC they carry.
struct Header {
  uint8_t bytes[8];
  uint16_t crc;
};

Header MakeHeader(const uint8_t* part, uint32_t length, uint32_t value) {
  // Callers must refuse a length below kConvertCrcWindow, or this unsigned subtraction wraps; an
  // equal length gives 0.
  const auto crc_length = static_cast<uint16_t>(length - kConvertCrcWindow);
  const uint16_t sum = ToolCrc16(part, crc_length);
  // High byte first throughout: value 0x00012000 becomes 00 01 20 00.
  return Header{{static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
                 static_cast<uint8_t>(value), static_cast<uint8_t>(crc_length >> 8), static_cast<uint8_t>(crc_length),
                 static_cast<uint8_t>(sum >> 8), static_cast<uint8_t>(sum)},
                sum};
}

// Writes every byte, going on after short writes and signals.
bool WriteAll(int fd, const uint8_t* bytes, size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, bytes, count);
    if (n > 0) {
      bytes += n;
      count -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A zero return sets no errno, so the caller would otherwise report a stale cause.
    if (n == 0) errno = EIO;
    return false;
  }
  return true;
}

bool WriteFile(int fd, const Header& header, const uint8_t* part, uint32_t length) {
  return WriteAll(fd, header.bytes, sizeof header.bytes) && WriteAll(fd, part, length);
}

}  // namespace

int32_t WriteBinaryFile(const char* output, const uint8_t* part, uint32_t length, uint32_t value, uint16_t& crc) {
  if (output == nullptr || length < kConvertCrcWindow) {
    errno = EINVAL;
    return CV_E_FILE_CREATE;
  }
  const Header header = MakeHeader(part, length, value);
  util::FileReplacement file;
  int error = file.Open(output);
  if (error == 0) error = file.Write(header.bytes, sizeof header.bytes);
  if (error == 0) error = file.Write(part, length);
  if (error == 0) error = file.Commit();
  if (error != 0) {
    file.Abandon();
    // Set after Abandon, whose own calls could overwrite errno.
    errno = error;
    return CV_E_FILE_CREATE;
  }
  crc = header.crc;
  return 0;
}

int32_t WriteBinaryTo(int fd, const uint8_t* part, uint32_t length, uint32_t value, uint16_t& crc) {
  if (fd < 0 || length < kConvertCrcWindow) {
    errno = fd < 0 ? EBADF : EINVAL;
    return CV_E_FILE_CREATE;
  }
  const Header header = MakeHeader(part, length, value);
  // errno still holds what WriteAll left; fd stays open for the caller.
  if (!WriteFile(fd, header, part, length)) return CV_E_FILE_CREATE;
  crc = header.crc;
  return 0;
}

}  // namespace corvane::firmware
