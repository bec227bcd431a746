#include "scan/card_reading.h"

#include <cstring>

#include "scan/card_decoders.h"
#include "scan/scan_settings.h"
#include "scan/text.h"
#include "wce_corvane.h"

namespace corvane::scan {
namespace {

constexpr uint16_t kSelectByName = 0x0400;
constexpr uint16_t kSelectMasterFile = 0x0000;
constexpr uint16_t kRecordReplySize = 512;
constexpr size_t kFciStartupOffset = 30;
constexpr size_t kRecordDataSize = 5;
// The master file's identifier, for the select of cards that are not of
// revision 2.
constexpr uint8_t kMasterFile[] = {0x3F, 0x00};
// A read through the module names the level with this bit set in P1.
constexpr uint8_t kModuleReadLevelBit = 0x08;

constexpr bool RecordListsFit() {
  for (const CalypsoFile& file : kCalypsoFiles) {
    if (file.records + 1u > kRecordDataSize) return false;
  }
  return true;
}
static_assert(RecordListsFit());

// "\r\n <title> failed: <the library's text> (<code>)" for a read that
// failed in the library: the answer header may have come with 9000 before
// the data broke off, and a failure is no record count.
void AppendReadFailure(ScannedCard& card, const CalypsoFile& file, int32_t result) {
  Line<kLineSize> line;
  line << u"\r\n " << file.title << u" failed: " << WidenAscii(CV_Get_ErrorText(result)) << u" (";
  line.Dec(result) << u")";
  AppendText(card.reportText, line.view());
}

}  // namespace

bool IsNoCardStatus(uint16_t status) { return status == CV_SW_NO_CARD || status == CV_SW_CARD_MUTE; }

int32_t ReadCalypso(ScannedCard& card, ScanObserver* observer) {
  // The settings are read at the moment of use, each under the settings
  // lock: the Settings dialog may store new ones while the card is read.
  uint8_t selectData[sizeof ScanSettings::calypsoAid] = {};
  uint32_t selectLength = 0;
  uint16_t selectParameter = 0;
  const ScanSettings selectSettings = CurrentScanSettings();
  if (card.calypsoRev2 || selectSettings.assumeRev2) {
    selectParameter = kSelectByName;
    selectLength = static_cast<uint32_t>(strnlen(selectSettings.calypsoAid, sizeof selectSettings.calypsoAid - 1));
    std::memcpy(selectData, selectSettings.calypsoAid, selectLength);
  } else {
    selectParameter = kSelectMasterFile;
    std::memcpy(selectData, kMasterFile, sizeof kMasterFile);
    selectLength = sizeof kMasterFile;
  }

  // Cleared so that a short reply never shows an earlier card's bytes.
  std::memset(card.selectReply, 0, sizeof card.selectReply);
  uint16_t selectStatus = 0;
  const int32_t selected = CV_CALYPSO_Select(0, selectParameter, selectLength, selectData, sizeof card.selectReply,
                                             card.selectReply, &selectStatus);
  if (observer != nullptr) observer->CalypsoSelected(card, selected, selectStatus);
  if (IsNoCardStatus(selectStatus)) return 0;
  if (selected <= 0 || selectStatus != CV_SW_OK) return selected < 0 ? selected : kSelectRefused;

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
    if (samSelection != 0 && file.sam_flag != kNoSam) {
      control = static_cast<uint8_t>((samSelection - 1) & 0x0F);
      parameter = static_cast<uint16_t>(((card.calypsoLevel | kModuleReadLevelBit) << 8) + card.calypsoRcd);
      if (card.serialBytes != nullptr) std::memcpy(data, card.serialBytes, 4);
      data[4] = static_cast<uint8_t>(file.sfi);
      length = 5;
    } else {
      control = kNoSam;
      parameter = file.sfi;
      data[0] = file.record_size;
      for (uint8_t record = 1; record <= file.records; ++record) data[record] = record;
      length = file.records + 1u;
    }
    uint8_t reply[kRecordReplySize] = {};
    uint16_t status = 0;
    const int32_t read = CV_CALYPSO_ReadRecords(control, parameter, length, data, kRecordReplySize, reply, &status);
    if (observer != nullptr) observer->RecordsRead(file, read, status, reply);
    if (read < 0) {
      AppendReadFailure(card, file, read);
    } else if (read > 0 || status == CV_SW_OK) {
      AppendHexDump(card, reply, read, file.title, file.record_size);
    }
  }
  return 1;
}

int32_t IdentifyCard(ScannedCard& card, int32_t received, ScanObserver* observer) {
  card.iso14443Card = false;
  card.iso14443Part4 = false;
  card.calypsoRev2 = false;
  card.serialBytes = nullptr;
  card.startupBytes = nullptr;
  card.serialTextCurrent = false;
  if (observer != nullptr) observer->CardDiscovered(card, received);
  const bool decoded = DecodeCard(card, received);
  if (observer != nullptr) observer->CardIdentified(card);
  if (!decoded) return 1;
  if (!card.iso14443Card || !card.iso14443Part4) return 1;
  return ReadCalypso(card, observer);
}

}  // namespace corvane::scan
