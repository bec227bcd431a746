/*
 * Turns a reader's discovery reply into a card description with its kind, UID and an ATR.
 * CardFromDiscovery chooses the layout by the first byte and checks the length before it copies
 * anything, giving no card for a short or unknown reply. Cards with historical bytes of their own
 * get them wrapped by Iso14443Atr; storage cards get a fixed block from StorageAtr, wrapped the
 * same way. A type BI card's ATR is taken from the reply as it is.
 */
#include "drivers/pcsc/atr.h"

#include <algorithm>

namespace corvane::pcsc {
namespace {

// Discovery reply type codes.
constexpr uint8_t kTypeA = 1, kTypeB = 2, kTypeBI = 3, kAskCtsCode = 4, kFelica212 = 5, kFelica424 = 6, kStSriCode = 7;

// Card standards (SS) and names (NN NN) of PC/SC part 3.
constexpr uint8_t kStandardIso14443A3 = 0x03;
constexpr uint8_t kStandardIso14443B2 = 0x06;
constexpr uint8_t kStandardFelica = 0x11;
constexpr uint16_t kNameMifare1K = 0x0001, kNameMifare4K = 0x0002, kNameUltralight = 0x0003, kNameMifareMini = 0x0026,
                   kNameFelica = 0x003B, kNameUnknown = 0x0000;

// The count is stored in the low four bits of the ATR's second byte, so 15 is the most it can
// express.
constexpr size_t kMaxHistorical = 15;
constexpr size_t kMaxAtr = 33;

// Sets ok only once the whole card is filled in; on an early return the card must not be used.
FieldCard TypeA(const uint8_t* reply, size_t size, bool& ok) {
  FieldCard card;
  ok = false;
  // 1, n, n UID bytes, SAK, and the ATS from TL on when SAK has bit 0x20.
  if (size < 2) return card;
  const size_t n = reply[1];
  if ((n != 4 && n != 7 && n != 10) || size < 3 + n) return card;
  card.uid.assign(reply + 2, reply + 2 + n);
  card.sak = reply[2 + n];
  // Tested before the exact SAK values: 28 has this bit and is handled as ISO/IEC 14443-4, while
  // 08 falls through to the switch.
  if ((card.sak & 0x20) != 0) {
    card.kind = CardKind::kIso14443A;
    // The ATS: TL (its length, itself included), T0, the interface bytes
    // T0 announces, the historical bytes. A short one counts for what came,
    // and none at all gives no historical bytes.
    if (size < 4 + n) {
      card.atr = Iso14443Atr(nullptr, 0);
    } else {
      const uint8_t* ats = reply + 3 + n;
      // The smaller of the received length and TL, so a TL that promises too much cannot lead past
      // the reply.
      const size_t ats_size = std::min(size - (3 + n), size_t{ats[0]});
      size_t at = 2;
      // Bits 4 to 6 of T0 each announce one interface byte. With TL 07 and T0 70, at becomes 5 and
      // two historical bytes remain.
      if (ats_size > 1) at += static_cast<size_t>(((ats[1] >> 4) & 1) + ((ats[1] >> 5) & 1) + ((ats[1] >> 6) & 1));
      // Compared before subtracting, since the sizes are unsigned: a TL of 0 or 1 gives no
      // historical bytes instead of a huge count.
      const size_t count = ats_size > at ? std::min(ats_size - at, kMaxHistorical) : 0;
      card.atr = Iso14443Atr(count != 0 ? ats + at : nullptr, count);
    }
  } else {
    switch (card.sak) {
      case 0x08:
        card.kind = CardKind::kMifareClassic;
        card.atr = StorageAtr(kStandardIso14443A3, kNameMifare1K);
        break;
      case 0x18:
        card.kind = CardKind::kMifareClassic;
        card.atr = StorageAtr(kStandardIso14443A3, kNameMifare4K);
        break;
      case 0x09:
        card.kind = CardKind::kMifareClassic;
        card.atr = StorageAtr(kStandardIso14443A3, kNameMifareMini);
        break;
      case 0x00:
        card.kind = CardKind::kStorageA;
        card.atr = StorageAtr(kStandardIso14443A3, kNameUltralight);
        break;
      default:
        card.kind = CardKind::kStorageA;
        card.atr = StorageAtr(kStandardIso14443A3, kNameUnknown);
        break;
    }
  }
  ok = true;
  return card;
}

}  // namespace

const char* CardKindName(CardKind kind) {
  switch (kind) {
    case CardKind::kIso14443A: return "ISO/IEC 14443-4 type A";
    case CardKind::kIso14443B: return "ISO/IEC 14443 type B";
    case CardKind::kIso14443BI: return "type BI";
    case CardKind::kMifareClassic: return "MIFARE Classic";
    case CardKind::kStorageA: return "type A storage card";
    case CardKind::kFelica: return "FeliCa";
    case CardKind::kStSri: return "ST SRI";
    case CardKind::kAskCts: return "ASK CTS";
  }
  // Reached only by a value that is none of the enumerators.
  return "?";
}

// Skips the first byte, as the check byte covers what follows it. For 3B 80 80 01 the result is 80
// ^ 80 ^ 01 = 01.
uint8_t CheckByte(const uint8_t* atr, size_t size) {
  uint8_t x = 0;
  for (size_t k = 1; k < size; ++k) x ^= atr[k];
  return x;
}

Bytes Iso14443Atr(const uint8_t* historical, size_t count) {
  // A longer input is cut, so that the count cannot spill into the upper bits of the second byte.
  count = std::min(count, kMaxHistorical);
  Bytes atr(4 + count + 1);
  atr[0] = 0x3B;
  atr[1] = static_cast<uint8_t>(0x80 | count);
  atr[2] = 0x80;
  atr[3] = 0x01;
  if (count != 0) std::copy(historical, historical + count, atr.begin() + 4);
  // Computed last, over the finished bytes before it.
  atr[4 + count] = CheckByte(atr.data(), 4 + count);
  return atr;
}

// The historical part is always 15 bytes, so the ATR has 20. The name goes in high byte first:
// 0x003B becomes 00 3B.
Bytes StorageAtr(uint8_t standard, uint16_t name) {
  const uint8_t historical[15] = {0x80,
                                  0x4F,
                                  0x0C,
                                  0xA0,
                                  0x00,
                                  0x00,
                                  0x03,
                                  0x06,
                                  standard,
                                  static_cast<uint8_t>(name >> 8),
                                  static_cast<uint8_t>(name),
                                  0x00,
                                  0x00,
                                  0x00,
                                  0x00};
  return Iso14443Atr(historical, sizeof historical);
}

// The reverse of Iso14443Atr. An ATR of another shape, which a type BI card's own may be, gives no
// bytes; the check byte is not compared.
Bytes HistoricalBytes(const Bytes& atr) {
  // 3B 8n 80 01 <n bytes> TCK
  if (atr.size() < 5 || atr[0] != 0x3B || (atr[1] & 0xF0) != 0x80 || atr[2] != 0x80 || atr[3] != 0x01) return {};
  const size_t n = atr[1] & 0x0F;
  // The length must match exactly: with 82 as second byte, n is 2 and the ATR has 7 bytes.
  if (atr.size() != 5 + n) return {};
  return Bytes(atr.begin() + 4, atr.begin() + 4 + static_cast<ptrdiff_t>(n));
}

std::optional<FieldCard> CardFromDiscovery(const uint8_t* reply, size_t size) {
  if (reply == nullptr || size < 1) return std::nullopt;
  FieldCard card;
  card.type_code = reply[0];
  switch (reply[0]) {
    case kTypeA: {
      bool ok = false;
      card = TypeA(reply, size, ok);
      // TypeA returns a fresh card, so the assignment has overwritten the type code set above.
      card.type_code = kTypeA;
      if (!ok) return std::nullopt;
      return card;
    }
    case kTypeB: {
      // 2, PUPI (4), application data (4), protocol information (3), MBLI_CID.
      if (size < 12) return std::nullopt;
      card.kind = CardKind::kIso14443B;
      card.uid.assign(reply + 1, reply + 5);
      uint8_t historical[8];
      std::copy(reply + 5, reply + 12, historical);
      // The low four bits, the CID, are cleared and only the MBLI is kept: 53 becomes 50. A
      // 12-byte reply lacks this byte, and 0 takes its place.
      historical[7] = static_cast<uint8_t>((size > 12 ? reply[12] : 0) & 0xF0);
      card.atr = Iso14443Atr(historical, sizeof historical);
      return card;
    }
    case kTypeBI: {
      // 3, serial (4), VerLog, Config, the card's own answer to reset.
      if (size < 9 || size - 7 > kMaxAtr) return std::nullopt;
      card.kind = CardKind::kIso14443BI;
      card.uid.assign(reply + 1, reply + 5);
      card.atr.assign(reply + 7, reply + size);
      return card;
    }
    case kAskCtsCode:
      if (size < 5) return std::nullopt;
      card.kind = CardKind::kAskCts;
      card.uid.assign(reply + 1, reply + 5);
      card.atr = StorageAtr(kStandardIso14443B2, kNameUnknown);
      return card;
    case kFelica212:
    case kFelica424:
      // IDm (8), PMm (8), the system code when the reader gives it.
      if (size < 17) return std::nullopt;
      card.kind = CardKind::kFelica;
      card.uid.assign(reply + 1, reply + 9);
      card.atr = StorageAtr(kStandardFelica, kNameFelica);
      return card;
    case kStSriCode:
      if (size < 9) return std::nullopt;
      card.kind = CardKind::kStSri;
      card.uid.assign(reply + 1, reply + 9);
      card.atr = StorageAtr(kStandardIso14443B2, kNameUnknown);
      return card;
    default: return std::nullopt;
  }
}

}  // namespace corvane::pcsc
