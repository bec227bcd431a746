// The application's record of the card being read. One process-wide
// instance; only the running scan thread writes it, and the main dialog (or
// the command line) reads it after the scan's result message has arrived.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane::scan {

inline constexpr size_t kDiscoverReplySize = 64;
inline constexpr size_t kSelectReplySize = 256;
inline constexpr size_t kReportTextSize = 8192;
inline constexpr size_t kSerialTextSize = 260;
inline constexpr size_t kLineSize = 256;

// Card kinds, the same codes as the library's Calypso opening uses.
inline constexpr int32_t kCardKindTypeA = 2;
inline constexpr int32_t kCardKindTypeB = 1;
inline constexpr int32_t kCardKindTypeBI = 4;
inline constexpr int32_t kCardKindOther = -1;

struct ScannedCard {
  // The discover reply; byte 0 is the card type code. The ISO 15693 thread
  // writes its tag's DSFID and UID here instead.
  uint8_t discoverReply[kDiscoverReplySize];
  // Reply data of the Calypso application select.
  uint8_t selectReply[kSelectReplySize];
  char16_t reportText[kReportTextSize];
  char16_t serialText[kSerialTextSize];  // also the card text file's base name
  // serialText was written for the card of this scan. A card of unknown
  // format keeps the previous card's text, whose card text file is not its own.
  bool serialTextCurrent;
  int32_t cardKind;
  bool iso14443Card;            // an ISO/IEC 14443 card: a Calypso candidate with iso14443Part4
  bool iso14443Part4;           // it speaks the ISO/IEC 14443-4 block protocol
  bool calypsoRev2;             // a revision 2 card: its application is selected by name
  const uint8_t* serialBytes;   // into discoverReply, or null
  const uint8_t* startupBytes;  // into discoverReply or selectReply, or null
  uint8_t calypsoLevel;
  uint8_t calypsoRcd;

  uint8_t cardType() const { return discoverReply[0]; }
};

// The process-wide record, zero at program start.
ScannedCard& TheScannedCard();

}  // namespace corvane::scan
