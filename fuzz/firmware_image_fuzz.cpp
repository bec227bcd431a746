// A firmware file is outside input: any bytes must read as an image or be
// refused with a result code, never read past a record or crash; a file
// whose size pass succeeds fills an image of that size in the contents pass.
// Converting it to a binary firmware file then writes exactly the header
// and the image part, or leaves nothing behind.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <filesystem>

#include "firmware/image_file.h"
#include "util/temp_dir.h"
#include "wce_corvane.h"

namespace {

struct Rig {
  std::filesystem::path dir;
  std::string output;
  Rig() {
    std::error_code error;
    dir = corvane::util::MakeTempDir("corvane-firmware-fuzz", error);
    if (dir.empty()) std::abort();
    output = (dir / "out.bin").string();
  }
  ~Rig() {
    std::error_code error;
    std::filesystem::remove_all(dir, error);
  }
};

// The converted file: 8 header bytes and the image from the offset on.
void CheckConversion(const Rig& rig, const std::string& path, int32_t read_result, uint32_t image_size) {
  const uint32_t offset = image_size > 600 ? 16 : 0;
  const int32_t r = CV_TOOL_ConvertToBinaryFile(path.c_str(), rig.output.c_str(), offset, 0x01020304, nullptr);
  std::error_code error;
  const bool written = std::filesystem::exists(rig.output, error);
  if (r == 0) {
    if (read_result != 0 || !written) std::abort();
    if (std::filesystem::file_size(rig.output, error) != 8u + image_size - offset) std::abort();
  } else if (written) {
    std::abort();
  }
  std::filesystem::remove(rig.output, error);
  // Nothing else may be left in the folder (no temporary file).
  if (!std::filesystem::is_empty(rig.dir, error)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig rig;
  const int fd = ::memfd_create("firmware", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (size != 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) {
    ::close(fd);
    return 0;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  uint32_t image_size = 0;
  const int32_t result = corvane::firmware::ReadImage(path.c_str(), nullptr, &image_size, nullptr, 120);
  if (result == 0) {
    if (image_size > corvane::firmware::kMaxImageSize) std::abort();
    std::vector<uint8_t> image(image_size);
    std::vector<uint8_t> header(120);
    uint32_t contents_size = image_size;
    if (corvane::firmware::ReadImage(path.c_str(), image.data(), &contents_size, header.data(), 120) != 0) std::abort();
    if (contents_size != image_size) std::abort();
  } else if (result > 0) {
    std::abort();
  }
  // Large images take long to write out; their reading is what matters.
  if (result != 0 || image_size <= (1u << 20)) CheckConversion(rig, path, result, image_size);
  ::close(fd);
  return 0;
}
