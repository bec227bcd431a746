// ISO/IEC 14443 cards of type A, B and BI: what each answers when the reader
// finds it, the Calypso application it may carry and what the scenario sets
// for its ISO/IEC 7816-4 commands (reached only on a card that takes
// ISO/IEC 14443-4).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/cards/apdu_settings.h"
#include "sim/cards/technology.h"
#include "sim/hex.h"

namespace corvane::sim {

// The largest transparent file a scenario gives.
inline constexpr size_t kMaxBinaryFile = 1024;

struct CalypsoFile {
  uint8_t sfi = 0;              // 0: the file has no short identifier
  std::optional<uint16_t> fid;  // the identifier a selection by file names it with
  std::vector<Bytes> records;   // record 1 first
  // A transparent file's contents (READ BINARY); such a file has no records.
  std::optional<Bytes> binary;
  // When set, a plain read of the file answers exactly these bytes, whatever
  // records were asked for: a card whose answer does not fit the records.
  std::optional<Bytes> answer;
};

struct CalypsoApplication {
  Bytes name;                       // the application name selected by name
  uint16_t select_status = 0x9000;  // answer to the selection by name
  uint16_t master_status = 0x9000;  // answer to the selection of 3F00
  Bytes serial;                     // 8 bytes, tag C7 of the FCI
  uint8_t buffer_size_indicator = 6;
  Bytes startup;                      // 6 bytes after the indicator in tag 53
  Bytes fci;                          // the whole FCI; built from the fields above unless given
  std::optional<Bytes> master_reply;  // what the master file's selection answers; unset: the FCI
  std::vector<CalypsoFile> files;
};

struct TypeACard {
  static constexpr Technology kTechnology = Technology::kIso14443A;
  Bytes uid;   // 4, 7 or 10 bytes
  Bytes atqa;  // 2 bytes
  uint8_t sak = 0;
  Bytes ats;  // from TL on; sent only when SAK has bit 0x20
  std::optional<CalypsoApplication> calypso;
  ApduSettings apdu;
};

struct TypeBCard {
  static constexpr Technology kTechnology = Technology::kIso14443B;
  // PUPI, application data (AFI, CRC_B, number of applications), protocol
  // information (bit rates, frame size and protocol type, FWI/ADC/FO)
  Bytes pupi, app_data, protocol_info;
  uint8_t mbli_cid = 0;
  std::optional<CalypsoApplication> calypso;
  ApduSettings apdu;
};

struct TypeBICard {
  static constexpr Technology kTechnology = Technology::kIso14443BI;
  Bytes serial;  // 4 bytes
  uint8_t verlog = 0, config = 0;
  Bytes atr;  // the 19 answer-to-reset bytes the discovery reports
  std::optional<CalypsoApplication> calypso;
  ApduSettings apdu;
};

}  // namespace corvane::sim
