// Classifying a Calypso card from its selection reply (or a type BI card's
// identity bytes): serial number, startup key, session buffer size, and the
// card class tables. Talks to no reader.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "wce_corvane.h"

namespace {

constexpr uint8_t kAny = 0xFF;

using ClassRow = uint8_t[CV_CALYPSO_STARTUP_SIZE];

// Rows of platform, application type, subtype, software issuer, version and
// revision; kAny matches any key byte. The numbers callers get are the table
// (1, 2, 3) and the 1-based row, so the order of the rows is part of the
// interface.
constexpr ClassRow kClass1[] = {
    // clang-format off
    {0x0A, 0x01, 0x01, 0x20, 0x03, 0x11}, {0x0A, 0x01, 0x02, 0x20, 0x03, 0x11},
    {0x0A, 0x01, 0x03, 0x20, 0x03, 0x11}, {0x0A, 0x01, 0x04, 0x20, 0x03, 0x11},
    {0x07, 0x04, kAny, 0x00, 0x01, 0x02},  {0x08, 0x03, 0x03, 0x00, 0x00, 0x00},
    // clang-format on
};

constexpr ClassRow kClass2[] = {
    {0x36, 0x03, 0x06, 0x09, kAny, kAny}, {0x36, 0x03, kAny, 0x09, kAny, kAny}, {0x08, 0x06, 0x08, 0x20, 0x02, 0x00},
    {0x28, 0x11, kAny, 0x10, 0x11, kAny}, {0x28, 0x13, kAny, 0x10, 0x11, kAny}, {0x28, 0x11, kAny, 0x10, 0x12, kAny},
    {0x28, 0x13, kAny, 0x10, 0x12, kAny}, {0x29, 0x11, kAny, 0x10, 0x11, kAny}, {0x29, 0x13, kAny, 0x10, 0x11, kAny},
    {0x0A, 0x07, 0x05, 0x20, 0x04, kAny}, {0x0A, 0x07, 0x06, 0x20, 0x04, kAny}, {0x0A, 0x01, 0x01, 0x20, 0x04, kAny},
    {0x0A, 0x01, 0x02, 0x20, 0x04, kAny}, {0x0A, 0x01, 0x03, 0x20, 0x04, kAny}, {0x37, 0x11, kAny, 0x21, kAny, kAny},
    {0x37, 0x13, kAny, 0x21, kAny, kAny}, {kAny, 0x11, kAny, 0x14, kAny, kAny}, {0x08, 0x03, 0x04, 0x00, 0x02, 0x00},
    {0x08, 0x03, 0x05, 0x00, 0x02, 0x00}, {0x08, 0x03, 0x14, 0x00, 0x02, 0x00}, {0x08, 0x03, 0x15, 0x00, 0x02, 0x00},
    {0x28, 0x03, kAny, 0x00, kAny, kAny}, {0x2C, 0x03, kAny, 0x00, kAny, kAny}, {0x30, 0x03, kAny, 0x00, kAny, kAny},
    {0x41, 0x03, kAny, 0x00, kAny, kAny}, {kAny, 0x06, 0x10, 0x15, kAny, kAny}, {kAny, 0x06, kAny, 0x15, kAny, kAny},
    {0x28, 0x01, 0x02, 0x20, 0x12, 0x21}, {0x28, 0x03, 0x03, 0x20, 0x12, 0x21},
};

constexpr ClassRow kClass3[] = {
    {0x37, 0x21, kAny, 0x21, kAny, kAny},
    {0x37, 0x23, kAny, 0x21, kAny, kAny},
};

struct ClassTable {
  const ClassRow* rows;
  size_t count;
};

constexpr ClassTable kClassTables[] = {
    {kClass1, std::size(kClass1)},
    {kClass2, std::size(kClass2)},
    {kClass3, std::size(kClass3)},
};

// The application type's bit 7 is not part of the card's class.
constexpr size_t kTypeColumn = 1;
constexpr uint8_t kTypeMask = 0x7F;

// 1-based number of the first matching row, or 0.
uint8_t MatchRow(const ClassTable& table, const uint8_t* key) {
  for (size_t row = 0; row < table.count; ++row) {
    bool match = true;
    for (size_t column = 0; column < CV_CALYPSO_STARTUP_SIZE && match; ++column) {
      const uint8_t want = table.rows[row][column];
      const uint8_t have = column == kTypeColumn ? static_cast<uint8_t>(key[column] & kTypeMask) : key[column];
      match = want == kAny || want == have;
    }
    if (match) return static_cast<uint8_t>(row + 1);
  }
  return 0;
}

// FCI of a Calypso application: 6F 22 and fields at fixed places.
constexpr uint8_t kFciTag = 0x6F;
constexpr uint8_t kFciLength = 0x22;
constexpr size_t kFciSerial = 19;
constexpr size_t kFciBufferIndicator = 29;
constexpr size_t kFciStartup = 30;
// A type BI card's identity: answer-to-reset bytes 80 5A, then the key.
constexpr size_t kBiMarker = 10;
constexpr size_t kBiStartup = 12;
// From this indicator on, 2^((b + 25) / 4) no longer fits an int32_t.
constexpr uint8_t kFirstUnknownIndicator = 99;

int32_t BufferSize(uint8_t indicator) {
  if (indicator >= kFirstUnknownIndicator) return -1;
  return static_cast<int32_t>(std::floor(std::pow(2.0, (indicator + 25) / 4.0)));
}

}  // namespace

extern "C" CV_API int32_t CVSL_CALYPSO_GetCardProperty(const uint8_t* identity, const uint8_t* select_reply,
                                                       uint8_t* startup_key, CV_CALYPSO_CardProperty* property) {
  if (startup_key == nullptr || property == nullptr) return CV_E_PROPERTY_OUTPUT;

  CV_CALYPSO_CardProperty found{};
  uint8_t key[CV_CALYPSO_STARTUP_SIZE];
  if (select_reply != nullptr && select_reply[0] == kFciTag && select_reply[1] == kFciLength) {
    std::memcpy(found.serial_number, select_reply + kFciSerial, sizeof found.serial_number);
    std::memcpy(key, select_reply + kFciStartup, sizeof key);
    found.buffer_size = BufferSize(select_reply[kFciBufferIndicator]);
  } else if (identity != nullptr && identity[kBiMarker] == 0x80 && identity[kBiMarker + 1] == 0x5A) {
    // Four zero bytes, then the card's 4-byte serial number.
    std::memcpy(found.serial_number + 4, identity, 4);
    std::memcpy(key, identity + kBiStartup, sizeof key);
    found.buffer_size = -1;
  } else {
    return CV_E_PROPERTY_INPUT;
  }

  for (size_t t = 0; t < std::size(kClassTables); ++t) {
    const uint8_t row = MatchRow(kClassTables[t], key);
    if (row != 0) {
      found.card_class = static_cast<uint8_t>(t + 1);
      found.class_row = row;
      break;
    }
  }
  std::memcpy(startup_key, key, sizeof key);
  *property = found;
  return 0;
}
