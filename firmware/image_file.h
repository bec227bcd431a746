// The image reader: turns a firmware file (Intel HEX or S-records, with the
// raw load header of ".a04" files) into a firmware image that starts at
// address 0, where every byte no data record sets is 0xFF.
//
// It is called twice: a size pass (no image buffer) finds the size, then a
// contents pass fills an image reserved at exactly that size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "firmware/hex_record.h"

namespace corvane::firmware {

// Larger than any reader's memory: an address that would make the image
// larger is refused instead of reserved.
inline constexpr uint64_t kMaxImageSize = 16u * 1024 * 1024;
// Reading a firmware file stops here, well above the text of the largest
// image (a 16 MiB image is about 45 MB of Intel HEX), so that an endless or
// huge input cannot keep a tool reading.
inline constexpr uint64_t kMaxFileSize = 64u * 1024 * 1024;
// The ".a04" load header and the loader's header buffer.
inline constexpr uint8_t kLoadHeaderLength = 120;
inline constexpr uint8_t kFill = 0xFF;

// The record address after folding: the 32 KiB windows at 0x18000, 0x28000
// and 0x38000 land directly after the first 32 KiB.
uint32_t FoldAddress(uint32_t address);

// Whether the name ends exactly in ".a04" (case matters).
bool HasLoadHeader(std::string_view path);

// What a tool that checks a file sees of each token, in file order.
struct RecordEvent {
  size_t line;             // from 1, as an editor counts them
  std::string_view token;  // at most kMaxRecordLength + 1 characters of it
  size_t token_length;     // its whole length
  const Record& record;
  uint32_t image_address;  // data records: the folded address
};

class RecordObserver {
 public:
  virtual ~RecordObserver() = default;
  virtual void OnRecord(const RecordEvent& event) = 0;
};

// Whether a file of this kind (st_mode) is read: regular files, and pipes
// when pipes is set (a pipe can be read only once).
bool IsReadableKind(unsigned mode, bool pipes);

// path: the file, a regular file or a pipe; anything else is not opened
// (CV_E_FILE_OPEN, errno EISDIR for a directory, EINVAL for a device or a
// socket). image: null for the size pass (the size is set to 0, then
// to the size found); otherwise filled with 0xFF over *size and then with
// every data record (*size stays). header: receives the header_length bytes
// of a ".a04" file's header, or 0xFF for other files; null skips it.
// Returns 0 or CV_E_FILE_OPEN, CV_E_IMAGE_SIZE (size null),
// CV_E_RECORD_RANGE, CV_E_NO_END_RECORD, CV_E_RECORD_FORMAT,
// CV_E_IMAGE_TOO_LARGE, CV_E_FILE_TOO_LARGE (no end record within
// kMaxFileSize bytes; no more is read). The file is closed on every path.
int32_t ReadImage(const char* path, uint8_t* image, uint32_t* size, uint8_t* header, uint8_t header_length,
                  RecordObserver* observer = nullptr);
// The same, with pipes refused (CV_E_FILE_OPEN, errno ESPIPE) when pipes
// is false: for callers that read the file twice.
int32_t ReadImageFrom(const char* path, bool pipes, uint8_t* image, uint32_t* size, uint8_t* header,
                      uint8_t header_length, RecordObserver* observer = nullptr);

// Reserves an image of size bytes; null when memory cannot be had. Tests
// may put a function of their own in its place (null restores the default).
using ImageReserveFn = uint8_t* (*)(size_t size);
std::unique_ptr<uint8_t[]> ReserveImage(size_t size);
void SetImageReserveForTesting(ImageReserveFn reserve);

// A firmware file read whole: both passes of the image reader with the
// checks between them that keep a bad image from being reserved or used.
struct FirmwareImage {
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t size = 0;
};

// Size pass (regular files only: the file is read twice); then CV_E_OFFSET_RANGE when the image ends before
// start_offset, CV_E_IMAGE_SHORT when the part from start_offset is empty
// or shorter than crc_window (the bytes its CRC length leaves out); then the image is
// reserved (CV_E_IMAGE_MEMORY) and filled by the contents pass. header as
// for ReadImage (kLoadHeaderLength bytes). Returns 0 or the first failure.
int32_t ReadFirmwareImage(const char* path, uint8_t* header, uint32_t start_offset, uint32_t crc_window,
                          FirmwareImage& image);

// The tool CRC-16: reflected polynomial 0x8408, initial value 0xCAFE, no
// final XOR. Callers keep the length to 16 bits.
uint16_t ToolCrc16(const uint8_t* data, uint16_t length);

}  // namespace corvane::firmware
