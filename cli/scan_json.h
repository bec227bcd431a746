// What corvane scan keeps of a scan beside the demo's report: the discover
// answer, the Calypso select and each file's read, or the ISO 15693 tag's
// select and blocks, as the scan thread tells them. From it: the card as
// one JSON object, and the text for a card without a Calypso application.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scan/card_reading.h"
#include "scan/scan_observer.h"
#include "scan/scanned_card.h"

namespace corvane::cli {

using Bytes = std::vector<uint8_t>;

struct ReadResult {
  int32_t result = 0;
  uint16_t status = 0;
  Bytes bytes;  // what the result counts, never more than the buffer held
};

struct FileRead {
  const corvane::scan::CalypsoFile* file = nullptr;
  ReadResult read;
};

struct BlockReadResult {
  uint8_t block = 0;
  ReadResult read;
};

class ScanRecord final : public corvane::scan::ScanObserver {
 public:
  void CardDiscovered(const corvane::scan::ScannedCard& card, int32_t received) override;
  void CardIdentified(const corvane::scan::ScannedCard& card) override;
  void CalypsoSelected(const corvane::scan::ScannedCard& card, int32_t result, uint16_t status) override;
  void RecordsRead(const corvane::scan::CalypsoFile& file, int32_t result, uint16_t status,
                   std::span<const uint8_t> reply) override;
  void TagSelected(int32_t result, uint16_t status, std::span<const uint8_t> reply) override;
  void BlockRead(uint8_t block, int32_t result, uint16_t status, std::span<const uint8_t> reply) override;

  const Bytes& discovery() const { return discovery_; }
  // The report lines of the card's identification, UTF-8 with "\n" line ends.
  const std::string& identification() const { return identification_; }
  bool selected() const { return selected_; }  // a Calypso select was sent
  const ReadResult& select() const { return select_; }
  const std::vector<FileRead>& files() const { return files_; }
  const ReadResult& tag_select() const { return tag_select_; }
  const std::vector<BlockReadResult>& blocks() const { return blocks_; }

 private:
  Bytes discovery_;
  std::string identification_;
  bool selected_ = false;
  ReadResult select_;
  std::vector<FileRead> files_;
  ReadResult tag_select_;
  std::vector<BlockReadResult> blocks_;
};

// The identifier bytes of a discover answer, most significant byte first,
// which is how the reader returns them for these technologies (an ISO 15693
// tag's UID it returns least significant byte first: TagJson turns it);
// none for an answer of unknown format.
Bytes IdentifierOf(const Bytes& discovery);
// "iso14443a", "iso14443b", "iso14443bi", "ask_cts", "felica", "st_sri", the
// simulator's names; "unknown" for a type code outside 1 to 7.
std::string TechnologyOf(uint8_t type_code);

// What a type A card's SAK says it is: "MIFARE Classic 1K" (08), "MIFARE
// Classic 4K" (18), "MIFARE Mini" (09), "MIFARE Ultralight or NTAG" (00),
// "MIFARE Plus 2K/4K in security level 2" (10, 11), "MIFARE Classic 1K/4K
// with ISO/IEC 14443-4" (28, 38), "ISO/IEC 14443-4 card" for any other SAK
// with bit 0x20, "ISO/IEC 14443-3 card" for the rest.
std::string SakCardName(uint8_t sak);
// Whether the SAK says that the card takes ISO/IEC 14443-4 (bit 0x20).
inline bool SakSaysIso14443_4(uint8_t sak) { return (sak & 0x20) != 0; }

// One JSON object, pretty-printed, ending with a line break: the card found
// by the discovery scan (card: the record after the scan; atqa: a type A
// card's answer to a request, asked after the scan, empty when none came),
// or the ISO 15693 tag the tag scan read.
std::string DiscoveredCardJson(const ScanRecord& record, const corvane::scan::ScannedCard& card,
                               const Bytes& atqa = {});
std::string TagJson(const ScanRecord& record, const corvane::scan::ScannedCard& card);

// One poll event ("placed", "removed") as one JSON line: the technology, the
// identifier (most significant byte first), what a type A card's SAK says,
// the S/N text ("" for none) and the answer. tag: the answer is an ISO
// 15693 tag's DSFID and UID.
std::string PollEventJson(const std::string& event, const std::string& technology, const Bytes& answer, bool tag,
                          const std::string& serial_text);

// Upper-case hex digits, no separators.
std::string HexText(const Bytes& bytes);

// The text for an ISO/IEC 14443 card whose Calypso select was refused: its
// identification, then " No Calypso application: select status 6A82
// (SW_FILE_NOT_FOUND: file or application not found)".
std::string NoCalypsoText(const ScanRecord& record);

}  // namespace corvane::cli
