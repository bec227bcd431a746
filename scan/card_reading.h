// Card identification and the Calypso reading: runs on the discovery thread
// after a discover reply has arrived in the card record.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "scan/scan_observer.h"
#include "scan/scanned_card.h"

namespace corvane::scan {

struct CalypsoFile {
  std::u16string_view title;
  uint16_t sfi;
  uint8_t record_size;
  uint8_t records;
  uint8_t sam_flag;  // 15: always read plainly; other: through the module when one is chosen
};

inline constexpr uint8_t kNoSam = 15;

// The eleven files of the transport application, in reading order.
inline constexpr std::array<CalypsoFile, 11> kCalypsoFiles{{
    {u"CardInfo", 0x02, 29, 1, kNoSam},
    {u"Environment", 0x07, 29, 1, 0},
    {u"O/D Memory", 0x06, 29, 1, kNoSam},
    {u"Best Contract", 0x1E, 29, 1, kNoSam},
    {u"Contracts", 0x09, 29, 4, kNoSam},
    {u"Transport Log", 0x08, 29, 3, kNoSam},
    {u"Special Events", 0x1D, 29, 1, kNoSam},
    {u"Counter 1", 0x0A, 29, 1, kNoSam},
    {u"Counter 2", 0x0B, 29, 1, kNoSam},
    {u"Counter 3", 0x0C, 29, 1, kNoSam},
    {u"Counter 4", 0x0D, 29, 1, kNoSam},
}};

// Returned when the select answered with no data or with a status word
// other than CV_SW_OK.
inline constexpr int32_t kSelectRefused = -99;

// The two status words (CV_SW_NO_CARD, CV_SW_CARD_MUTE) with which the
// reader says that no card is there, from a discovery or a select: the scan
// reads them as no card.
bool IsNoCardStatus(uint16_t status);

// Decodes the card of card.cardType() and, for an ISO/IEC 14443-4 card,
// reads its Calypso application. received: the discover's byte count (at
// least 1). Returns 1 when the card has been read (the report is complete),
// 0 when the select answered a no-card status word (keep polling), or a negative
// library result code or kSelectRefused. observer, when given, is told each
// step.
int32_t IdentifyCard(ScannedCard& card, int32_t received, ScanObserver* observer = nullptr);

// The Calypso reading alone: select, product line, FCI dump, the eleven
// files. Same results as IdentifyCard. Reads the settings at the moment of
// use. A file whose read failed in the library (a negative result) is shown
// as a line naming the failure; a file the card refused is left out.
int32_t ReadCalypso(ScannedCard& card, ScanObserver* observer = nullptr);

}  // namespace corvane::scan
