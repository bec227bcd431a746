// The PC/SC driver reads what the reader answers (discovery replies, card
// and module responses, status words) and what pcscd's clients send
// (command APDUs, control requests): each input is a run of IFD handler
// calls with their arguments and the reader's answers. Every buffer is
// exactly as long as pcscd gives it, so a driver that writes past one, or
// reports more bytes than it wrote, is caught.
#include <cstdint>
#include <memory>
#include <vector>

#include "drivers/pcsc/ifd_api.h"
#include "drivers/pcsc/log.h"
#include "drivers/pcsc/reader.h"

namespace corvane::fuzz {
// The scripted exchange (pcsc_driver_line.cpp): every exchange the library
// makes takes its answer from the input, and the harness its arguments.
void PcscLineReset(const uint8_t* data, size_t size);
uint8_t PcscLineNext();
bool PcscLineExhausted();
}  // namespace corvane::fuzz

namespace {

// The input as the harness reads its arguments from it.
struct Input {
  uint8_t Next() { return corvane::fuzz::PcscLineNext(); }
  bool exhausted() { return corvane::fuzz::PcscLineExhausted(); }
};

using Buffer = std::vector<uint8_t>;

// Reader 1 of pcscd; slots 0 (the field) to 3.
constexpr DWORD kLun = 0x00010000;

struct Rig {
  Rig() {
    corvane::pcsc::SetLogSink([](corvane::pcsc::LogLevel, const char*, void*) {}, nullptr);
  }
  Input line;
};

void Check(bool sound) {
  if (!sound) __builtin_trap();
}

// A buffer of exactly n bytes on the heap, so that the address sanitizer
// sees a byte beyond it.
std::unique_ptr<uint8_t[]> Exact(size_t n) { return std::unique_ptr<uint8_t[]>(new uint8_t[n == 0 ? 1 : n]); }

void Power(corvane::pcsc::Reader& reader, DWORD lun, uint8_t pick) {
  static constexpr DWORD kActions[] = {IFD_POWER_UP, IFD_RESET, IFD_POWER_DOWN, 999};
  auto atr = Exact(MAX_ATR_SIZE);
  DWORD size = MAX_ATR_SIZE;
  const RESPONSECODE r = reader.PowerICC(lun, kActions[pick % 4], atr.get(), &size);
  Check(size <= MAX_ATR_SIZE);
  if (r != IFD_SUCCESS || kActions[pick % 4] == IFD_POWER_DOWN) Check(size == 0);
}

void Transmit(corvane::pcsc::Reader& reader, Input& line, DWORD lun) {
  // Mostly short commands, their class often the reader's.
  const size_t length = 1 + line.Next() % 24;
  auto tx = Exact(length);
  for (size_t k = 0; k < length; ++k) tx[k] = line.Next();
  if ((length & 1) != 0) tx[0] = 0xFF;
  const uint8_t room = line.Next();
  const DWORD capacity = room >= 0x80 ? 264 : room % 40;
  auto rx = Exact(capacity);
  DWORD size = capacity;
  const RESPONSECODE r =
      reader.TransmitToICC(lun, line.Next() & 1, tx.get(), static_cast<DWORD>(length), rx.get(), &size);
  Check(size <= capacity);
  if (r == IFD_SUCCESS) {
    Check(size >= 2);
  } else {
    Check(size == 0);
  }
}

void Control(corvane::pcsc::Reader& reader, Input& line, DWORD lun, uint8_t pick) {
  static constexpr DWORD kCodes[] = {corvane::pcsc::kEscape, corvane::pcsc::kGetFeatureRequest, 0x42000001};
  const size_t length = line.Next() % 16;
  auto tx = Exact(length);
  for (size_t k = 0; k < length; ++k) tx[k] = line.Next();
  if (length >= 2 && (pick & 0x10) != 0) {
    tx[0] = 0xFF;
    tx[1] = 0x82;
  }
  const DWORD capacity = line.Next() % 8;
  auto rx = Exact(capacity);
  DWORD returned = 0;
  reader.Control(lun, kCodes[pick % 3], tx.get(), static_cast<DWORD>(length), rx.get(), capacity, &returned);
  Check(returned <= capacity);
}

void Capability(corvane::pcsc::Reader& reader, Input& line, DWORD lun, uint8_t pick) {
  static constexpr DWORD kTags[] = {TAG_IFD_ATR,
                                    SCARD_ATTR_ATR_STRING,
                                    TAG_IFD_SLOTS_NUMBER,
                                    TAG_IFD_THREAD_SAFE,
                                    SCARD_ATTR_VENDOR_IFD_SERIAL_NO,
                                    SCARD_ATTR_ICC_PRESENCE,
                                    TAG_IFD_SLOT_THREAD_SAFE,
                                    0x1234};
  const DWORD capacity = line.Next() % 40;
  auto value = Exact(capacity);
  DWORD size = capacity;
  reader.GetCapabilities(lun, kTags[pick % 8], &size, value.get());
  Check(size <= capacity);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig rig;
  corvane::fuzz::PcscLineReset(data, size);
  // A fresh reader each time, opened on the scripted line: its serial
  // number and module search take their answers from the input too.
  corvane::pcsc::Reader reader;
  reader.Attach(kLun, "fuzz");
  for (int call = 0; call < 12 && !rig.line.exhausted(); ++call) {
    const uint8_t pick = rig.line.Next();
    const DWORD lun = kLun + ((pick >> 3) & 3);
    switch (pick % 5) {
      case 0: Power(reader, lun, pick >> 5); break;
      case 1: reader.ICCPresence(lun); break;
      case 2: Transmit(reader, rig.line, lun); break;
      case 3: Control(reader, rig.line, lun, pick); break;
      default: Capability(reader, rig.line, lun, pick); break;
    }
  }
  return 0;
}
