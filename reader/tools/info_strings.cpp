// The reader's product and firmware identity as text for a service display.
// The answer's length tells the layout; older readers answer otherwise and
// get a decoding of their own.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "reader/link/exchange_claim.h"
#include "wce_corvane.h"

namespace {

// The reply limit of system-information requests.
constexpr size_t kReplySize = 128;
constexpr uint16_t kSelectorProduct = 0;
constexpr uint16_t kSelectorSerial = 4;
constexpr uint16_t kSelectorFirmware = 128;

enum class Layout { kA, kB, kC, kD, kE };

struct ProductRow {
  uint8_t key;  // product ID, or hardware byte in the second table
  Layout layout;
  const char* name;
};

constexpr ProductRow kProducts[] = {
    // clang-format off
    {0x4A, Layout::kE, "KV-612 reader\r\n"},    {0x4B, Layout::kA, "KV-613 reader\r\n"},
    {0x4C, Layout::kE, "KV-614 reader\r\n"},    {0x4D, Layout::kC, "LN/PD-84x reader\r\n"},
    {0x50, Layout::kD, "TG-9 box\r\n"},         {0x51, Layout::kE, "HW/PD-81x reader\r\n"},
    {0x52, Layout::kB, "ZB-7JK module\r\n"},    {0x5A, Layout::kB, "ZB-7QQ chipset\r\n"},
    // clang-format on
};

// For product IDs not in the first table, by the hardware byte.
constexpr ProductRow kHardware[] = {
    {0x11, Layout::kC, "LN/PD-81x reader rev.A\r\n"},
    {0x12, Layout::kE, "ZB-612 module\r\n"},
    {0x14, Layout::kC, "LN/PD-81x reader rev.B\r\n"},
    {0x20, Layout::kC, "PD-82x reader\r\n"},
};
constexpr ProductRow kUnreferenced = {0, Layout::kE, "unreferenced reader !\r\n"};

const ProductRow& FindRow(uint8_t product_id, uint8_t hardware) {
  for (const ProductRow& row : kProducts) {
    if (row.key == product_id) return row;
  }
  for (const ProductRow& row : kHardware) {
    if (row.key == hardware) return row;
  }
  return kUnreferenced;
}

// Appends to a text whose longest form the header gives; every piece here
// is bounded, so a fixed buffer of that size always holds it.
class Text {
 public:
  template <typename... Args>
  void Format(const char* format, Args... args) {
    const size_t room = sizeof buffer_ - length_;
    const int written = std::snprintf(buffer_ + length_, room, format, args...);
    // Should a piece ever not fit, it is cut at the buffer's end.
    if (written > 0) length_ += std::min(static_cast<size_t>(written), room - 1);
  }
  void Add(const char* piece) { Format("%s", piece); }
  void Byte(const char* name, uint8_t value) { Format("%s: %.02X\r\n", name, value); }
  void Serial(const uint8_t* b) {
    Format("SN: %.02X%.1X-%.1X%.02X%.02X\r\n", b[0], b[1] >> 4, b[1] & 0x0F, b[2], b[3]);
  }
  int32_t CopyTo(char* out) const {
    std::memcpy(out, buffer_, length_ + 1);
    return static_cast<int32_t>(length_);
  }

 private:
  char buffer_[CV_PRODUCT_TEXT_SIZE] = {};
  size_t length_ = 0;
};

void AddLayout(Text& text, Layout layout, const uint8_t* r) {
  switch (layout) {
    case Layout::kA:
      text.Byte("Hardware", r[6]);
      text.Byte("Baudrate", r[5]);
      break;
    case Layout::kB:
      text.Byte("BootConf", r[5]);
      text.Byte("Baudrate", r[6]);
      break;
    case Layout::kC:
      text.Byte("Software", r[5]);
      text.Byte("Hardware", r[6]);
      text.Byte("Baudrate", r[7]);
      text.Byte("Pollmask", r[8]);
      text.Byte("AckDelay", r[9]);
      break;
    case Layout::kD:
      text.Byte("Bootloader", r[5]);
      text.Byte("Hardware", r[6]);
      break;
    case Layout::kE:
      text.Byte("Software", r[5]);
      text.Byte("Hardware", r[6]);
      break;
  }
}

int BigEndian16(const uint8_t* b) { return b[0] << 8 | b[1]; }

// A text field of the older firmware answer: up to max characters, ending
// at the first NUL when shorter.
void AddField(Text& text, const char* name, const uint8_t* field, size_t max) {
  size_t length = 0;
  while (length < max && field[length] != 0) ++length;
  text.Format("%s: %.*s\r\n", name, static_cast<int>(length), reinterpret_cast<const char*>(field));
}

// A reader whose firmware is invalid (a load began and did not complete)
// answers with its firmware identity erased: every byte of it 0xFF, from
// byte 7 of the 16-byte form, from byte 4 of the older text form.
bool Erased(const uint8_t* reply, int32_t got) {
  const size_t from = got == 16 ? 7 : 4;
  const size_t to = got == 16 ? 16 : 30;
  if (got < static_cast<int32_t>(to)) return false;
  for (size_t i = from; i < to; ++i) {
    if (reply[i] != 0xFF) return false;
  }
  return true;
}

}  // namespace

extern "C" CV_API int32_t CV_TOOL_GetProductStr(char* out) {
  if (out == nullptr) return CV_E_NULL_OUTPUT;
  const corvane::link::ExchangeClaim claim;
  if (!claim.held()) return CV_E_BUSY;
  // Bytes an answer does not have read as 0, never as what was there before.
  uint8_t reply[kReplySize] = {};
  uint16_t status = 0;
  const int32_t got = CV_Get_SysInfo(kSelectorProduct, reply, &status);
  if (got < 0) return got;
  Text text;
  text.Add("Product name: ");
  if (got == 10) {
    const ProductRow& row = FindRow(reply[4], reply[6]);
    text.Add(row.name);
    text.Byte("Product ID", reply[4]);
    text.Serial(reply);
    AddLayout(text, row.layout, reply);
  } else {
    text.Add("KV-610/1 reader\r\n");
    uint8_t serial[kReplySize] = {};
    if (CV_Get_SysInfo(kSelectorSerial, serial, &status) == 4) text.Serial(serial);
  }
  return text.CopyTo(out);
}

extern "C" CV_API int32_t CV_TOOL_GetFirmwareStr(char* out) {
  if (out == nullptr) return CV_E_NULL_OUTPUT;
  const corvane::link::ExchangeClaim claim;
  if (!claim.held()) return CV_E_BUSY;
  uint8_t reply[kReplySize] = {};
  uint16_t status = 0;
  const int32_t got = CV_Get_SysInfo(kSelectorFirmware, reply, &status);
  if (got < 0) return got;
  Text text;
  if (Erased(reply, got)) {
    text.Add("Firmware: invalid, the reader needs a new load\r\n");
  } else if (got == 16) {
    const int date = BigEndian16(reply + 14);
    text.Format("Version: %d.%d.%d\r\n", reply[7], reply[8], reply[9]);
    text.Format("Code size: %d\r\n", BigEndian16(reply + 10));
    text.Format("Code crc16: %.04X\r\n", BigEndian16(reply + 12));
    text.Format("Date: %.02d/%.02d/%.04d\r\n", date & 0x1F, (date >> 5) & 0x0F, 2000 + (date >> 9));
  } else {
    AddField(text, "Version", reply + 8, 12);
    text.Format("Code size: %d\r\n", BigEndian16(reply + 4));
    text.Format("Code crc16: %.04X\r\n", BigEndian16(reply + 6));
    AddField(text, "Date", reply + 20, 10);
  }
  return text.CopyTo(out);
}
