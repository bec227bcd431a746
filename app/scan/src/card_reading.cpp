/*
 * Decodes a discovered card and, when it is an ISO 14443 part 4 card, goes on to read its Calypso
 * application. IdentifyCard clears the previous card's state and runs the decoder; ReadCalypso
 * then selects the application, names the product and appends each file it can read to the report.
 * Results travel in the ScannedCard, whose pointers and flags the later steps depend on.
 */
#include "tapora/card_reading.h"

#include <cstring>

#include "tapora/card_decoders.h"
#include "tapora/scan_settings.h"
#include "wce_corvane.h"

namespace tapora {
namespace {

constexpr uint16_t kStatusOk = 0x9000;
constexpr uint16_t kStatusNoCard1 = 0x6581;
constexpr uint16_t kStatusNoCard2 = 0x6400;
constexpr uint16_t kSelectByName = 0x0400;
constexpr uint16_t kSelectMasterFile = 0x0000;
constexpr uint16_t kRecordReplySize = 512;
constexpr size_t kFciStartupOffset = 30;
constexpr size_t kRecordDataSize = 5;

// A file's request holds its record size plus one byte per record number, so four records fill the
// five bytes and a table entry with five stops the build.
constexpr bool RecordListsFit() {
  for (const CalypsoFile& file : kCalypsoFiles) {
    if (file.records + 1u > kRecordDataSize) return false;
  }
  return true;
}
static_assert(RecordListsFit());

}  // namespace

// Returns 1 once the select succeeds, whatever the file reads give, 0 for the two no-card
// statuses, and otherwise the negative library result or kSelectRefused.
int32_t ReadCalypso(ScannedCard& card) {
  // The settings are read at the moment of use, each under the settings
  // lock: the Settings dialog may store new ones while the card is read.
  uint8_t selectData[sizeof ScanSettings::calypsoAid] = {};
  uint32_t selectLength = 0;
  uint16_t selectParameter = 0;
  const ScanSettings selectSettings = CurrentScanSettings();
  if (card.calypsoRev2 != 0 || selectSettings.assumeRev2 != 0) {
    selectParameter = kSelectByName;
    selectLength =
        static_cast<uint32_t>(strnlen(selectSettings.calypsoAid, sizeof selectSettings.calypsoAid - 1));
    std::memcpy(selectData, selectSettings.calypsoAid, selectLength);
  } else {
    selectParameter = kSelectMasterFile;
    selectData[0] = 0x3F;
    selectData[1] = 0x00;
    selectLength = 2;
  }

  // Cleared so that a short reply never shows an earlier card's bytes.
  std::memset(card.selectReply, 0, sizeof card.selectReply);
  uint16_t selectStatus = 0;
  const int32_t selected = CV_CALYPSO_Select(0, selectParameter, selectLength, selectData, sizeof card.selectReply,
                                             card.selectReply, &selectStatus);
  if (selectStatus == kStatusNoCard1 || selectStatus == kStatusNoCard2) return 0;
  if (selected <= 0 || selectStatus != kStatusOk) return selected < 0 ? selected : kSelectRefused;

  // This must come before DecodeCalypsoProduct, which reads startupBytes and sets the level and
  // rcd used in the parameter below. The pointer leads into the card's own selectReply.
  if (card.cardKind != kCardKindTypeBI) card.startupBytes = &card.selectReply[kFciStartupOffset];
  DecodeCalypsoProduct(card);
  AppendHexDump(card, card.selectReply, selected, u"Application FCI", 0);

  for (const CalypsoFile& file : kCalypsoFiles) {
    // The module read (four serial bytes and the SFI) or a record size and
    // at most four record numbers.
    uint8_t data[kRecordDataSize] = {};
    uint32_t length = 0;
    uint8_t control = 0;
    uint16_t parameter = 0;
    const int32_t samSelection = CurrentScanSettings().samSelection;
    if (samSelection != 0 && file.samFlag != kNoSam) {
      control = static_cast<uint8_t>((samSelection - 1) & 0x0F);
      // Level 1 with rcd 2 gives ((1 | 8) << 8) + 2 = 0x0902.
      parameter = static_cast<uint16_t>(((card.calypsoLevel | 0x08) << 8) + card.calypsoRcd);
      if (card.serialBytes != nullptr) std::memcpy(data, card.serialBytes, 4);
      data[4] = static_cast<uint8_t>(file.sfi);
      length = 5;
    } else {
      control = kNoSam;
      parameter = file.sfi;
      data[0] = file.recordSize;
      // Three records give the record size followed by 1, 2, 3, and a length of 4.
      for (uint8_t record = 1; record <= file.records; ++record) data[record] = record;
      length = file.records + 1u;
    }
    uint8_t reply[kRecordReplySize] = {};
    uint16_t status = 0;
    const int32_t read = CV_CALYPSO_ReadRecords(control, parameter, length, data, kRecordReplySize, reply, &status);
    // A failed read is skipped and the loop goes on to the next file.
    if (read > 0 || status == kStatusOk) AppendHexDump(card, reply, read, file.title, file.recordSize);
  }
  return 1;
}

int32_t IdentifyCard(ScannedCard& card, int32_t received) {
  card.iso14443Card = 0;
  card.iso14443Part4 = 0;
  card.calypsoRev2 = 0;
  card.serialBytes = nullptr;
  card.startupBytes = nullptr;
  if (!DecodeCard(card, received)) return 1;
  if (card.iso14443Card == 0 || card.iso14443Part4 == 0) return 1;
  return ReadCalypso(card);
}

}  // namespace tapora
