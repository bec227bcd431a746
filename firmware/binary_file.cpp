#include "firmware/binary_file.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include "firmware/image_file.h"
#include "wce_corvane.h"

namespace corvane::firmware {
namespace {

std::atomic<unsigned> g_temporary_counter{0};

// Creates a new file beside path, never one that exists.
std::FILE* CreateTemporary(const std::string& path, std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = path + ".partial-" + std::to_string(::getpid()) + "-" + std::to_string(g_temporary_counter++);
    std::FILE* file = std::fopen(name.c_str(), "wbx");
    if (file != nullptr) return file;
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

bool WriteAll(std::FILE* file, const uint8_t* bytes, size_t count) {
  return std::fwrite(bytes, 1, count, file) == count;
}

// Notes the first failure's errno; later clean-up calls may change errno.
bool Failed(int& error) {
  if (error == 0) error = errno != 0 ? errno : EIO;
  return false;
}

}  // namespace

int32_t WriteBinaryFile(const char* output, const uint8_t* part, uint32_t length, uint32_t value, uint16_t& crc) {
  if (output == nullptr || length < kConvertCrcWindow) {
    errno = EINVAL;
    return CV_E_FILE_CREATE;
  }
  const auto crc_length = static_cast<uint16_t>(length - kConvertCrcWindow);
  const uint16_t sum = ToolCrc16(part, crc_length);
  const uint8_t header[8] = {static_cast<uint8_t>(value >> 24),     static_cast<uint8_t>(value >> 16),
                             static_cast<uint8_t>(value >> 8),      static_cast<uint8_t>(value),
                             static_cast<uint8_t>(crc_length >> 8), static_cast<uint8_t>(crc_length),
                             static_cast<uint8_t>(sum >> 8),        static_cast<uint8_t>(sum)};

  std::string temporary;
  std::FILE* file = CreateTemporary(output, temporary);
  if (file == nullptr) return CV_E_FILE_CREATE;
  int error = 0;
  errno = 0;
  bool written = (WriteAll(file, header, sizeof header) && WriteAll(file, part, length)) || Failed(error);
  written = (std::fflush(file) == 0 || Failed(error)) && written;
  // On disk before it takes the output's name, so a crash leaves the old file.
  written = (::fsync(::fileno(file)) == 0 || Failed(error)) && written;
  written = (std::fclose(file) == 0 || Failed(error)) && written;
  if (written && std::rename(temporary.c_str(), output) != 0) written = Failed(error);
  if (!written) {
    std::remove(temporary.c_str());
    errno = error;
    return CV_E_FILE_CREATE;
  }
  crc = sum;
  return 0;
}

}  // namespace corvane::firmware
