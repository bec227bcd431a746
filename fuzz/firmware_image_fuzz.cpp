// A firmware file is outside input: any bytes must read as an image or be
// refused with a result code, never read past a record or crash; a file
// whose size pass succeeds fills an image of that size in the contents pass.
// Converting it to a binary firmware file then writes exactly the header
// and the image part, or leaves nothing behind. The findings a checker
// tells of it (skipped data, address records, overlaps) agree with the
// records read: an overlap is told exactly when some image byte is set by
// two records, and each told range is one.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <filesystem>

#include "firmware/file_findings.h"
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

// Counts, for the first kCovered image bytes, how many data records set
// each (up to 2), beside the findings.
class Coverage final : public corvane::firmware::RecordObserver {
 public:
  static constexpr size_t kCovered = 1u << 20;
  void OnRecord(const corvane::firmware::RecordEvent& event) override {
    findings.OnRecord(event);
    if (event.record.kind != corvane::firmware::RecordKind::kData) return;
    const uint64_t end = uint64_t{event.image_address} + event.record.count;
    if (end > corvane::firmware::kMaxImageSize) return;
    if (end > kCovered) {
      beyond = true;
      return;
    }
    if (counts.size() < end) counts.resize(end, 0);
    for (uint64_t at = event.image_address; at < end; ++at) {
      if (counts[at] < 2) ++counts[at];
    }
  }
  corvane::firmware::FileFindings findings;
  std::vector<uint8_t> counts;
  bool beyond = false;  // a record past kCovered: the coverage is not whole
};

void CheckFindings(const std::string& path) {
  Coverage coverage;
  uint32_t size = 0;
  if (corvane::firmware::ReadImage(path.c_str(), nullptr, &size, nullptr, 120, &coverage) != 0) return;
  coverage.findings.Finish();
  if (coverage.beyond) return;
  bool twice = false;
  for (uint8_t count : coverage.counts) twice = twice || count == 2;
  if (twice != !coverage.findings.overlaps().empty()) std::abort();
  uint32_t previous_end = 0;
  for (const corvane::firmware::Overlap& overlap : coverage.findings.overlaps()) {
    if (overlap.from >= overlap.to || overlap.from < previous_end || overlap.to > coverage.counts.size()) std::abort();
    if (coverage.counts[overlap.from] != 2 || coverage.counts[overlap.to - 1] != 2) std::abort();
    if (overlap.first_from > overlap.first_to || overlap.later_from > overlap.later_to) std::abort();
    previous_end = overlap.to;
  }
  for (const corvane::firmware::DataLikeToken& token : coverage.findings.data_like()) {
    if (token.line == 0 || token.start.empty()) std::abort();
  }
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
  CheckFindings(path);
  // Large images take long to write out; their reading is what matters.
  if (result != 0 || image_size <= (1u << 20)) CheckConversion(rig, path, result, image_size);
  ::close(fd);
  return 0;
}
