/*
 * Keeps what a scan reads and writes it out as JSON or as the line for a card without Calypso.
 * ScanRecord's callbacks run as the scan goes on and copy the replies, with CardDiscovered first,
 * since it clears what an earlier card left; DiscoveredCardJson and TagJson then join that record
 * with the ScannedCard. Positions in a card's discovery answer are read after HasKnownFormat has
 * accepted it, and the code that picks fields counts on this. PollEventJson uses the same
 * identifier and SAK rules on a bare answer.
 */
#include "cli/scan_json.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/hex_text.h"
#include "cli/json_output.h"
#include "cli/report_output.h"
#include "scan/card_decoders.h"
#include "scan/text.h"
#include "wce_corvane.h"

namespace corvane::cli {
namespace {

using ordered_json = Json;

constexpr size_t kTagUidSize = 8;

// JSON carries bytes as hex without spaces.
std::string Hex(const uint8_t* bytes, size_t count) { return HexBytes(bytes, count, ""); }
std::string Hex(const Bytes& bytes) { return HexBytes(bytes, ""); }

// The result's bytes of a reply buffer: none for a failure or an empty answer.
Bytes Counted(std::span<const uint8_t> reply, int32_t result) {
  if (result <= 0) return {};
  // The result may be larger than the buffer: 300 for a span of 256 bytes gives 256. The cast
  // keeps the value because 0 and below have left already.
  const size_t count = std::min(reply.size(), static_cast<size_t>(result));
  return Bytes(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(count));
}

// The card's own S/N text, or null when the scan left the previous card's.
ordered_json SerialText(const corvane::scan::ScannedCard& card) {
  if (!card.serialTextCurrent) return nullptr;
  return corvane::scan::ToUtf8(corvane::scan::TextOf(card.serialText));
}

// The fields of each technology's layout, by the names the report gives them.
ordered_json Fields(const Bytes& d, const Bytes& atqa) {
  // d must have passed HasKnownFormat, as apart from the optional bytes no length is checked here.
  ordered_json fields = ordered_json::object();
  switch (d[0]) {
    case corvane::scan::kTypeA: {
      // After the type code and the length n comes the UID, then the SAK: with n = 4 the UID is
      // d[2] to d[5] and the SAK d[6].
      const size_t n = d[1];
      fields["uid_length"] = n;
      // The answer to a request, as the card sent it (first byte first).
      fields["atqa"] = atqa.size() == 2 ? ordered_json(Hex(atqa)) : ordered_json(nullptr);
      fields["sak"] = Hex2(d[n + 2]);
      // The first byte of the answer to select, when the answer holds it.
      if (d.size() > n + 4) fields["tl"] = Hex2(d[n + 3]);
      break;
    }
    case corvane::scan::kTypeB:
      fields["afi"] = Hex2(d[5]);
      // The two bytes are swapped: d[6] = 34 and d[7] = 12 print as 1234.
      fields["crc_b"] = Hex2(d[7]) + Hex2(d[6]);
      fields["anr"] = Hex2(d[8]);
      fields["brc"] = Hex2(d[9]);
      fields["mfs_pt"] = Hex2(d[10]);
      fields["fwi_adc_fo"] = Hex2(d[11]);
      // A reader that sends no MBLI_CID leaves it 00, as in the cleared reply.
      fields["mbli_cid"] = Hex2(d.size() > corvane::scan::kTypeBMbliCidByte ? d[corvane::scan::kTypeBMbliCidByte] : 0);
      break;
    case corvane::scan::kTypeBI:
      fields["verlog"] = Hex2(d[5]);
      fields["config"] = Hex2(d[6]);
      fields["atr_head"] = Hex(&d[7], 4);
      fields["atr"] = Hex(&d[11], 13);
      fields["atr_status"] = Hex(&d[24], 2);
      fields["atr_ok"] =
          d[7] == 0x3B && d[8] == 0x6F && d[9] == 0x00 && d[10] == 0x00 && d[24] == 0x90 && d[25] == 0x00;
      // These bytes are also part of "atr", which starts at d[11]: d[13] is its third byte.
      fields["startup"] = Hex(&d[13], 3);
      break;
    case corvane::scan::kFeliCa212:
    case corvane::scan::kFeliCa424:
      fields["rate_kbps"] = d[0] == corvane::scan::kFeliCa212 ? 212 : 424;
      // The manufacture parameters follow the IDm when the answer holds them.
      if (d.size() >= 17) fields["pmm"] = Hex(&d[9], 8);
      break;
    default: break;
  }
  return fields;
}

// A command's outcome: its status word, and its library result when it failed.
ordered_json ReadJson(const ReadResult& read) {
  // A result of 0 or more is left out, so the presence of "result" marks a library failure.
  ordered_json j;
  if (read.result < 0) j["result"] = ResultJson(read.result);
  j["status"] = StatusJson(read.status);
  return j;
}

ordered_json CalypsoJson(const ScanRecord& record, const corvane::scan::ScannedCard& card) {
  const ReadResult& select = record.select();
  ordered_json c;
  // Both are needed: 9000 with no data, or data with another status, ends the object after
  // "select", without product or files.
  const bool accepted = select.result > 0 && select.status == CV_SW_OK;
  c["application"] = accepted;
  c["select"] = ReadJson(select);
  if (!accepted) return c;
  c["fci"] = Hex(select.bytes);
  const uint8_t* startup = card.startupBytes;
  // Without startup bytes the lookup is made with three zeros, so "product" is present in either
  // case.
  const corvane::scan::CalypsoProduct product =
      startup != nullptr ? corvane::scan::LookupCalypsoProduct(startup[0], startup[1], startup[2])
                         : corvane::scan::LookupCalypsoProduct(0, 0, 0);
  c["product"] = corvane::scan::ToUtf8(product.name);
  c["level"] = card.calypsoLevel;
  c["rcd"] = card.calypsoRcd;
  ordered_json files = ordered_json::array();
  for (const FileRead& file : record.files()) {
    ordered_json f;
    f["title"] = corvane::scan::ToUtf8(file.file->title);
    f["sfi"] = file.file->sfi;
    f["record_size"] = file.file->record_size;
    f.update(ReadJson(file.read));
    // Whole records only, as the report shows them.
    ordered_json records = ordered_json::array();
    const size_t size = file.file->record_size;
    // With 29-byte records, 60 bytes give records at 0 and 29 and the last 2 bytes are left out. A
    // size of 0 would never advance and is kept out of the loop.
    for (size_t at = 0; size != 0 && at + size <= file.read.bytes.size(); at += size) {
      records.push_back(Hex(&file.read.bytes[at], size));
    }
    f["records"] = records;
    files.push_back(f);
  }
  c["files"] = files;
  return c;
}

}  // namespace

// The previous card's data goes first, so that its select or files are not reported with this one.
// A negative count gives an empty answer, one above the buffer's size is cut to it.
void ScanRecord::CardDiscovered(const corvane::scan::ScannedCard& card, int32_t received) {
  identification_.clear();
  selected_ = false;
  select_ = {};
  files_.clear();
  tag_select_ = {};
  blocks_.clear();
  const auto count =
      static_cast<size_t>(std::clamp<int32_t>(received, 0, static_cast<int32_t>(sizeof card.discoverReply)));
  discovery_.assign(card.discoverReply, card.discoverReply + count);
}

void ScanRecord::CardIdentified(const corvane::scan::ScannedCard& card) {
  // The report as the demo shows it, without the line break before the title.
  identification_ = ReportForTerminal(corvane::scan::TextOf(card.reportText));
}

void ScanRecord::CalypsoSelected(const corvane::scan::ScannedCard& card, int32_t result, uint16_t status) {
  // Set for a failed select too: it says that one was tried. "calypso" is then an object with
  // "application" false, and null when none was tried.
  selected_ = true;
  select_ = {result, status, Counted(card.selectReply, result)};
}

void ScanRecord::RecordsRead(const corvane::scan::CalypsoFile& file, int32_t result, uint16_t status,
                             std::span<const uint8_t> reply) {
  // The reply is copied, but the file is kept by address and has to outlive this record.
  files_.push_back({&file, {result, status, Counted(reply, result)}});
}

void ScanRecord::TagSelected(int32_t result, uint16_t status, std::span<const uint8_t> reply) {
  tag_select_ = {result, status, Counted(reply, result)};
  blocks_.clear();
}

void ScanRecord::BlockRead(uint8_t block, int32_t result, uint16_t status, std::span<const uint8_t> reply) {
  blocks_.push_back({block, {result, status, Counted(reply, result)}});
}

Bytes IdentifierOf(const Bytes& d) {
  // The positions below rely on this check, the UID length in d[1] included; an answer that fails
  // it has no identifier.
  if (d.empty() || !corvane::scan::HasKnownFormat(d.data(), static_cast<int32_t>(d.size()))) return {};
  switch (d[0]) {
    case corvane::scan::kTypeA: return Bytes(d.begin() + 2, d.begin() + 2 + d[1]);
    case corvane::scan::kTypeB:
    case corvane::scan::kTypeBI:
    case corvane::scan::kAskCts: return Bytes(d.begin() + 1, d.begin() + 5);
    case corvane::scan::kFeliCa212:
    case corvane::scan::kFeliCa424:
    case corvane::scan::kStSri: return Bytes(d.begin() + 1, d.begin() + 9);
    default: return {};
  }
}

std::string TechnologyOf(uint8_t type_code) {
  switch (type_code) {
    case corvane::scan::kTypeA: return "iso14443a";
    case corvane::scan::kTypeB: return "iso14443b";
    case corvane::scan::kTypeBI: return "iso14443bi";
    case corvane::scan::kAskCts: return "ask_cts";
    case corvane::scan::kFeliCa212:
    case corvane::scan::kFeliCa424: return "felica";
    case corvane::scan::kStSri: return "st_sri";
    default: return "unknown";
  }
}

// Exact values come first, so 0x28 gets its product name; a value outside the list is described by
// the protocol it claims.
std::string SakCardName(uint8_t sak) {
  switch (sak) {
    case 0x00: return "MIFARE Ultralight or NTAG";
    case 0x08: return "MIFARE Classic 1K";
    case 0x09: return "MIFARE Mini";
    case 0x10: return "MIFARE Plus 2K in security level 2";
    case 0x11: return "MIFARE Plus 4K in security level 2";
    case 0x18: return "MIFARE Classic 4K";
    case 0x28: return "MIFARE Classic 1K with ISO/IEC 14443-4";
    case 0x38: return "MIFARE Classic 4K with ISO/IEC 14443-4";
    default: return SakSaysIso14443_4(sak) ? "ISO/IEC 14443-4 card" : "ISO/IEC 14443-3 card";
  }
}

std::string DiscoveredCardJson(const ScanRecord& record, const corvane::scan::ScannedCard& card, const Bytes& atqa) {
  const Bytes& d = record.discovery();
  ordered_json j;
  // An empty answer gets type 0; known is then false, which keeps the positions in d from being
  // read.
  const uint8_t type = d.empty() ? 0 : d[0];
  const bool known = !d.empty() && corvane::scan::HasKnownFormat(d.data(), static_cast<int32_t>(d.size()));
  j["technology"] = TechnologyOf(type);
  // What the answer says the card is: a type A card's SAK names it.
  j["card"] = known && type == corvane::scan::kTypeA ? ordered_json(SakCardName(d[d[1] + 2u])) : ordered_json(nullptr);
  j["card_type"] = type;
  j["format"] = known ? "known" : "unknown";
  const Bytes identifier = IdentifierOf(d);
  j["identifier"] = known ? ordered_json(Hex(identifier)) : ordered_json(nullptr);
  j["identifier_order"] = kIdentifierOrder;
  j["serial_text"] = SerialText(card);
  j["discovery"] = Hex(d);
  // An answer of unknown format gives {} here, while its bytes still appear whole in "discovery".
  j["fields"] = known ? Fields(d, atqa) : ordered_json::object();
  j["iso14443_4"] = card.iso14443Part4;
  j["calypso"] = record.selected() ? CalypsoJson(record, card) : ordered_json(nullptr);
  return j.dump(2) + "\n";
}

std::string TagJson(const ScanRecord& record, const corvane::scan::ScannedCard& card) {
  ordered_json j;
  j["technology"] = "iso15693";
  j["card"] = nullptr;
  // The tag's UID as the reader returns it is least significant byte first.
  Bytes uid(card.discoverReply + 1, card.discoverReply + 1 + kTagUidSize);
  // Turned round, a reply ending in E0 gives an identifier that begins with E0, as ISO 15693 UIDs
  // do when written.
  std::reverse(uid.begin(), uid.end());
  j["identifier"] = Hex(uid);
  j["identifier_order"] = kIdentifierOrder;
  j["serial_text"] = SerialText(card);
  j["dsfid"] = Hex2(card.discoverReply[0]);
  j["select_reply"] = Hex(record.tag_select().bytes);
  ordered_json blocks = ordered_json::array();
  ordered_json end = nullptr;
  for (const BlockReadResult& block : record.blocks()) {
    // A result of at least 1 is also what lets answer[0] be read below; a one-byte answer gives
    // empty "data".
    if (block.read.result < 1 || block.read.status != CV_SW_NONE) {
      // The first block that was not read ends the list, as on the tag.
      end = {{"block", block.block}};
      end.update(ReadJson(block.read));
      break;
    }
    // The tag's answer: its response flags, then the block.
    const Bytes& answer = block.read.bytes;
    blocks.push_back(
        {{"block", block.block}, {"flags", Hex2(answer[0])}, {"data", Hex(answer.data() + 1, answer.size() - 1)}});
  }
  j["blocks"] = blocks;
  j["end"] = end;
  return j.dump(2) + "\n";
}

std::string PollEventJson(const std::string& event, const std::string& technology, const Bytes& answer, bool tag,
                          const std::string& serial_text) {
  ordered_json j;
  j["event"] = event;
  j["technology"] = technology;
  Bytes identifier;
  // The answer of a tag must hold at least the DSFID byte, which is skipped; the rest is the UID,
  // least significant byte first.
  if (tag) {
    identifier.assign(answer.begin() + 1, answer.end());
    std::reverse(identifier.begin(), identifier.end());
  } else {
    identifier = IdentifierOf(answer);
  }
  // A non-empty identifier shows that IdentifierOf accepted the format, so the length in answer[1]
  // can be used to find the SAK.
  const bool type_a = !tag && !identifier.empty() && answer[0] == corvane::scan::kTypeA;
  j["card"] = type_a ? ordered_json(SakCardName(answer[answer[1] + 2u])) : ordered_json(nullptr);
  j["identifier"] = identifier.empty() ? ordered_json(nullptr) : ordered_json(Hex(identifier));
  j["identifier_order"] = kIdentifierOrder;
  j["serial_text"] = serial_text.empty() ? ordered_json(nullptr) : ordered_json(serial_text);
  j["discovery"] = Hex(answer);
  // No indent, so each event is one line and a stream of them can be read line by line.
  return j.dump() + "\n";
}

std::string HexText(const Bytes& bytes) { return Hex(bytes); }

std::string NoCalypsoText(const ScanRecord& record) {
  const ReadResult& select = record.select();
  // 9000 with nothing after it is a select answered without an application.
  if (select.status == CV_SW_OK) {
    return record.identification() + " No Calypso application (the select answered 9000 without data)\n";
  }
  // ReportForTerminal ended the identification with a newline, so this text starts a line of its
  // own under it.
  return record.identification() + " No Calypso application: select status " + StatusWords(select.status) + "\n";
}

}  // namespace corvane::cli
