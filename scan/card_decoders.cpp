#include "scan/card_decoders.h"

#include <algorithm>

#include "scan/text.h"

namespace corvane::scan {
namespace {

using ReportLine = Line<kLineSize>;

void AppendLine(ScannedCard& card, const ReportLine& line) { AppendText(card.reportText, line.view()); }

// "<prefix>%02X..." over count bytes from first.
void SetSerialText(ScannedCard& card, std::u16string_view prefix, size_t first, size_t count) {
  Line<kSerialTextSize> serial;
  serial << prefix;
  for (size_t i = 0; i < count; ++i) serial.Hex2(card.discoverReply[first + i]);
  AssignText(card.serialText, serial.view());
  card.serialTextCurrent = true;
}

void AppendUnknownFormat(ScannedCard& card) { AppendText(card.reportText, u"\r\n Unknown card data format"); }

void AppendSerialLine(ScannedCard& card) {
  ReportLine line;
  line << u"\r\n S/N: " << TextOf(card.serialText);
  AppendLine(card, line);
}

// The decoders for codes 4 to 7 differ only in title, prefix and length.
void DecodeSerialOnly(ScannedCard& card, int32_t received, std::u16string_view title, std::u16string_view prefix,
                      size_t count) {
  AssignText(card.reportText, title);
  card.cardKind = kCardKindOther;
  if (received < static_cast<int32_t>(count) + 1) {
    AppendUnknownFormat(card);
    return;
  }
  card.serialBytes = &card.discoverReply[1];
  SetSerialText(card, prefix, 1, count);
  AppendSerialLine(card);
}

}  // namespace

void DecodeTypeA(ScannedCard& card, int32_t received) {
  const uint8_t* reply = card.discoverReply;
  AssignText(card.reportText, u" ISO/IEC 14443 Type A");
  card.cardKind = kCardKindTypeA;
  card.iso14443Card = true;
  card.calypsoRev2 = true;
  card.serialBytes = &reply[2];

  const int32_t uidLength = reply[1];
  // The type code, the length, the UID and the SAK must all have arrived;
  // a reply that claims more is not read beyond what came.
  if (!HasKnownFormat(reply, received)) {
    AppendUnknownFormat(card);
    return;
  }
  SetSerialText(card, u"ISOA-", 2, static_cast<size_t>(uidLength));
  AppendSerialLine(card);

  const uint8_t sak = reply[uidLength + 2];
  ReportLine sakLine;
  sakLine << u"\r\n SAK: ";
  sakLine.Hex2(sak);
  AppendLine(card, sakLine);
  if ((sak & 0x20) != 0) card.iso14443Part4 = true;

  if (received > uidLength + 4) {
    ReportLine tl;
    tl << u"\r\n TL: ";
    tl.Hex2(reply[uidLength + 3]);
    AppendLine(card, tl);
  }
}

void DecodeTypeB(ScannedCard& card, int32_t received) {
  const uint8_t* reply = card.discoverReply;
  AssignText(card.reportText, u" ISO/IEC 14443 Type B");
  card.cardKind = kCardKindTypeB;
  card.iso14443Card = true;
  card.calypsoRev2 = true;
  if (received < kTypeBReplySize) {
    AppendUnknownFormat(card);
    return;
  }
  card.serialBytes = &reply[1];
  card.iso14443Part4 = (reply[10] & 0x01) != 0;

  SetSerialText(card, u"ISOB-", 1, 4);
  AppendSerialLine(card);
  ReportLine afi;
  afi << u"\r\n AFI: ";
  afi.Hex2(reply[5]) << u"  CRC_B: ";
  afi.Hex2(reply[7]).Hex2(reply[6]);
  AppendLine(card, afi);
  ReportLine anr;
  anr << u"\r\n ANR: ";
  anr.Hex2(reply[8]) << u"  BRC: ";
  anr.Hex2(reply[9]) << u" MFS_PT: ";
  anr.Hex2(reply[10]);
  AppendLine(card, anr);
  ReportLine fwi;
  fwi << u"\r\n FWI_ADC_FO: ";
  fwi.Hex2(reply[11]) << u"  MBLI_CID: ";
  fwi.Hex2(received > kTypeBMbliCidByte ? reply[kTypeBMbliCidByte] : 0x00);
  AppendLine(card, fwi);
}

void DecodeTypeBI(ScannedCard& card, int32_t received) {
  const uint8_t* reply = card.discoverReply;
  AssignText(card.reportText, u" ISO/IEC 14443 Type BI");
  card.cardKind = kCardKindTypeBI;
  card.iso14443Card = true;
  // Without its whole answer to reset the card has no startup bytes to name
  // its product or choose its select by: it is shown, not read.
  if (received < kTypeBIReplySize) {
    AppendUnknownFormat(card);
    return;
  }
  card.iso14443Part4 = true;
  card.serialBytes = &reply[1];
  card.startupBytes = &reply[13];
  card.calypsoRev2 = reply[14] >= 6;

  SetSerialText(card, u"ISOBI-", 1, 4);
  AppendSerialLine(card);
  ReportLine verLog;
  verLog << u"\r\n VerLog: ";
  verLog.Hex2(reply[5]) << u"  Config: ";
  verLog.Hex2(reply[6]);
  AppendLine(card, verLog);

  ReportLine atrHead;
  atrHead << u"\r\n 7-A/18-19: ";
  atrHead.Hex2(reply[7]).Hex2(reply[8]).Hex2(reply[9]).Hex2(reply[10]) << u" ";
  atrHead.Hex2(reply[24]).Hex2(reply[25]);
  const bool good = reply[7] == 0x3B && reply[8] == 0x6F && reply[9] == 0x00 && reply[10] == 0x00 &&
                    reply[24] == 0x90 && reply[25] == 0x00;
  if (good) atrHead << u" OK";
  AppendLine(card, atrHead);

  ReportLine atr0;
  atr0 << u"\r\n ATR0-6: ";
  for (size_t i = 11; i <= 17; ++i) atr0.Hex2(reply[i]);
  AppendLine(card, atr0);
  ReportLine atr7;
  atr7 << u"\r\n ATR7-C: ";
  for (size_t i = 18; i <= 23; ++i) atr7.Hex2(reply[i]);
  AppendLine(card, atr7);
}

void DecodeAskCts(ScannedCard& card, int32_t received) {
  DecodeSerialOnly(card, received, u" ASK CTS", u"ASK-CTS-", kAskCtsReplySize - 1);
}

void DecodeFeliCa(ScannedCard& card, int32_t received) {
  if (card.cardType() == kFeliCa424) {
    DecodeSerialOnly(card, received, u" FeliCa @424Kbps", u"FeliCa424-", kFeliCaReplySize - 1);
  } else {
    DecodeSerialOnly(card, received, u" FeliCa @212Kbps", u"FeliCa212-", kFeliCaReplySize - 1);
  }
}

void DecodeStSri(ScannedCard& card, int32_t received) {
  DecodeSerialOnly(card, received, u" ST _SRI", u"ST-SRI-", kStSriReplySize - 1);
}

bool HasKnownFormat(const uint8_t* reply, int32_t received) {
  if (received < 1) return false;
  switch (reply[0]) {
    case kTypeA: {
      if (received < 2) return false;
      const int32_t uidLength = reply[1];
      return (uidLength == 4 || uidLength == 7) && received >= TypeAReplySize(uidLength);
    }
    case kTypeB: return received >= kTypeBReplySize;
    case kTypeBI: return received >= kTypeBIReplySize;
    case kAskCts: return received >= kAskCtsReplySize;
    case kFeliCa212:
    case kFeliCa424: return received >= kFeliCaReplySize;
    case kStSri: return received >= kStSriReplySize;
    default: return false;
  }
}

bool DecodeCard(ScannedCard& card, int32_t received) {
  switch (card.cardType()) {
    case kTypeA: DecodeTypeA(card, received); return true;
    case kTypeB: DecodeTypeB(card, received); return true;
    case kTypeBI: DecodeTypeBI(card, received); return true;
    case kAskCts: DecodeAskCts(card, received); return true;
    case kFeliCa212:
    case kFeliCa424: DecodeFeliCa(card, received); return true;
    case kStSri: DecodeStSri(card, received); return true;
    default: return false;
  }
}

CalypsoProduct LookupCalypsoProduct(uint8_t startup0, uint8_t startup1, uint8_t startup2) {
  switch (startup1) {
    case 1: return {u"CD97", 3, 13};
    case 3: return startup2 == 4 ? CalypsoProduct{u"GTML2", 2, 23} : CalypsoProduct{u"GTML", 3, 13};
    case 4: return {u"CT2000", 2, 3};
    case 6: return {u"CD Light", 2, 23};
    case 7:
    case 19:
      if (startup0 == 0x28) return {u"CD21-2K", 3, 13};
      if (startup0 == 0x29) return {u"CD21-8K", 3, 13};
      return {u"CD21-?K", 3, 13};
    default: return {u"Unknown!", 0, 0};
  }
}

void DecodeCalypsoProduct(ScannedCard& card) {
  card.calypsoLevel = 0;
  card.calypsoRcd = 0;
  const uint8_t* startup = card.startupBytes;
  const CalypsoProduct product =
      startup != nullptr ? LookupCalypsoProduct(startup[0], startup[1], startup[2]) : LookupCalypsoProduct(0, 0, 0);
  card.calypsoLevel = product.level;
  card.calypsoRcd = product.rcd;
  Line<128> line;
  line << u"\r\n " << product.name << u" - Lvl:";
  line.Unsigned(product.level) << u"  Rcd:";
  line.Unsigned(product.rcd);
  AppendText(card.reportText, line.view());
}

void AppendHexDump(ScannedCard& card, std::span<const uint8_t> bytes, int32_t count, std::u16string_view title,
                   int32_t record_size) {
  int64_t records = 0;
  int64_t size = 0;
  ReportLine line;
  if (record_size != 0) {
    records = count / record_size;
    size = record_size;
    line << u"\r\n " << title << u" Rcds: ";
    line.Dec(records);
  } else {
    records = 1;
    size = count;
    line << u"\r\n " << title;
  }
  const int64_t available = static_cast<int64_t>(bytes.size());
  if (records > 0 && size > 0) {
    for (int64_t record = 0; record < records; ++record) {
      for (int64_t i = 0; i < size; ++i) {
        const int64_t at = record * size + i;
        if (at >= available) break;
        if (i % 16 == 0) {
          AppendLine(card, line);
          line.Clear();
          line << u"\r\n    ";
        }
        line.Hex2(bytes[static_cast<size_t>(at)]);
      }
    }
  }
  AppendLine(card, line);
}

}  // namespace corvane::scan
