// CV_TOOL_ConvertToBinaryFile: a firmware file as the binary firmware file,
// an 8-byte header (the caller's value, CRC length, CRC) and the image part.
#include <new>

#include "firmware/binary_file.h"
#include "firmware/image_file.h"
#include "reader/tools/progress.h"
#include "wce_corvane.h"

namespace corvane::tools {
namespace {

int32_t Convert(const char* input, const char* output, uint32_t offset, uint32_t value, CV_WINDOW* window) {
  firmware::FirmwareImage image;
  int32_t result = firmware::ReadFirmwareImage(input, nullptr, offset, firmware::kConvertCrcWindow, image);
  if (result != 0) return result;
  uint16_t crc = 0;
  result = firmware::WriteBinaryFile(output, image.bytes.get() + offset, image.size - offset, value, crc);
  if (result != 0) return result;
  PostProgress(window, 0, crc);
  return 0;
}

}  // namespace
}  // namespace corvane::tools

extern "C" CV_API int32_t CV_TOOL_ConvertToBinaryFile(const char* input, const char* output, uint32_t offset,
                                                      uint32_t value, CV_WINDOW* window) {
  // No file named is one that cannot be opened, or created.
  if (input == nullptr) return CV_E_FILE_OPEN;
  if (output == nullptr) return CV_E_FILE_CREATE;
  try {
    return corvane::tools::Convert(input, output, offset, value, window);
  } catch (const std::bad_alloc&) {
    return CV_E_IMAGE_MEMORY;
  }
}
