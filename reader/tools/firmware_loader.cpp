// CV_TOOL_LoadFirmware: identifies the reader, reads and checks the whole
// firmware file, sends the reader's part of the image in blocks with a
// running sequence byte, and closes with the record that describes it.
#include <algorithm>
#include <cstring>
#include <new>

#include "firmware/image_file.h"
#include "firmware/load_plan.h"
#include "reader/link/exchange_claim.h"
#include "reader/tools/progress.h"
#include "wce_corvane.h"

namespace corvane::tools {
namespace {

constexpr uint16_t kSelectorProduct = 0;
constexpr uint16_t kSelectorLayout = 8;
constexpr uint16_t kLoaderMode = 3;
constexpr uint8_t kFirmwareCode = 0;
constexpr uint8_t kBlockControl = 0;
constexpr uint8_t kFinalControl = 1;
constexpr uint16_t kBlockTime = 10;
constexpr uint16_t kFinalTime = 100;
constexpr uint32_t kBlockSize = 512;
constexpr size_t kLongRecordSize = 128;
constexpr size_t kShortRecordSize = 9;
constexpr uintptr_t kFinalProgress = 255;

// The reader's refusal by its status word; any result when it is 0.
int32_t ByStatus(int32_t result, uint16_t status) {
  switch (status) {
    case 0x0000: return result;
    case 0x00F4: return CV_E_LOAD_F4;
    case 0x00F1: return CV_E_LOAD_F1;
    default: return CV_E_LOAD_STATUS;
  }
}

void PutBigEndian16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value >> 8);
  at[1] = static_cast<uint8_t>(value);
}

// The short record from the long one: version, build, CRC length and CRC,
// and the packed date, each digit a character of the load header; all of
// it 8-bit arithmetic, as the reader reads it.
void BuildShortRecord(const uint8_t* long_record, uint8_t* out) {
  const uint8_t* header = long_record + 8;
  auto d = [header](int n) { return static_cast<uint8_t>(header[n] - '0'); };
  auto two = [&d](int n) { return static_cast<uint8_t>(10 * d(n) + d(n + 1)); };
  const uint8_t day = two(12);
  const uint8_t month = two(15);
  const auto year = static_cast<uint8_t>(1000 * d(18) + 100 * d(19) + 10 * d(20) + d(21));
  out[0] = two(2);
  out[1] = two(5);
  out[2] = two(8);
  std::memcpy(out + 3, long_record + 4, 4);
  out[7] = static_cast<uint8_t>(2 * (year - 2000) + month / 8);
  out[8] = static_cast<uint8_t>((month % 8) * 32 + day);
}

int32_t Load(const char* path, CV_WINDOW* window) {
  // Each step's status word starts at 0, so that a step that fails before
  // any answer is not taken for a refusal by an earlier answer's word.
  uint16_t status = 0;
  uint8_t info[128] = {};
  int32_t result = CV_Get_SysInfo(kSelectorProduct, info, &status);
  if (result < 0) return ByStatus(result, status);
  const firmware::LoadPlan plan = firmware::PlanLoad(info, result);
  if (!plan.known) return CV_E_READER_KIND;

  // The whole file is read and checked before anything goes to the reader.
  uint8_t long_record[kLongRecordSize + 1] = {};
  firmware::FirmwareImage image;
  result = firmware::ReadFirmwareImage(path, long_record + 8, plan.start_offset, plan.crc_window, image);
  if (result != 0) return result;

  uint8_t layout[128] = {};
  status = 0;
  result = CV_Get_SysInfo(kSelectorLayout, layout, &status);
  if (result != 8) return ByStatus(result, status);

  const uint32_t part = image.size - plan.start_offset;
  const uint8_t* data = image.bytes.get() + plan.start_offset;
  const uint16_t crc_length = firmware::CrcLength(plan, part);
  const uint16_t crc = firmware::ToolCrc16(data, crc_length);
  PostProgress(window, 0, crc);
  std::memcpy(long_record, layout, 4);
  PutBigEndian16(long_record + 4, crc_length);
  PutBigEndian16(long_record + 6, crc);

  if (plan.hardware != 0) {
    status = 0;
    CV_Set_SysModes(kLoaderMode, &status);
  }

  const uint32_t blocks = (part + kBlockSize - 1) / kBlockSize;
  // The block, then its index as the frame's sequence byte.
  uint8_t block[kBlockSize + 1];
  uint32_t sent = 0;
  for (uint32_t index = 0; sent < part; ++index) {
    const uint32_t length = std::min(kBlockSize, part - sent);
    std::memcpy(block, data + sent, length);
    block[length] = static_cast<uint8_t>(index);
    status = 0;
    result = CVTL_Transceive(kBlockControl, kFirmwareCode, 0, length, block, kBlockTime, 0, nullptr, &status);
    if (result != 0 || status != 0) return ByStatus(result, status);
    PostProgress(window, (index + 1) & 0xFF, static_cast<intptr_t>(part - sent) * 256 + (blocks & 0xFF));
    sent += length;
    DispatchWaiting(window);
  }

  // One spare byte after either record: the exchange reads it as the
  // sequence byte of a code-0 frame; the reader gives it no meaning here.
  uint8_t short_record[kShortRecordSize + 1] = {};
  BuildShortRecord(long_record, short_record);
  const bool is_short = plan.record == firmware::FinalRecord::kShort;
  uint8_t answer[2] = {};
  status = 0;
  result = CVTL_Transceive(kFinalControl, kFirmwareCode, 0, is_short ? kShortRecordSize : kLongRecordSize,
                           is_short ? short_record : long_record, kFinalTime, sizeof answer, answer, &status);
  if (result != 2 || status != 0) return ByStatus(result, status);
  PostProgress(window, kFinalProgress, answer[0] << 8 | answer[1]);
  return result;
}

}  // namespace
}  // namespace corvane::tools

extern "C" CV_API int32_t CV_TOOL_LoadFirmware(const char* path, CV_WINDOW* window) {
  // No file named is one that cannot be opened; the reader is not asked.
  if (path == nullptr) return CV_E_FILE_OPEN;
  // The load is one caller's from its first request to its last.
  const corvane::link::ExchangeClaim claim;
  if (!claim.held()) return CV_E_BUSY;
  try {
    return corvane::tools::Load(path, window);
  } catch (const std::bad_alloc&) {
    return CV_E_IMAGE_MEMORY;
  }
}
