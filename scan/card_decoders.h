// Card decoders: the discover reply of each of the seven card technologies
// turned into the card's S/N text, the first report lines and the flags that
// make a card a Calypso candidate. Plus the Calypso product table and the
// hex-dump formatter that the readings append raw bytes with.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "scan/scanned_card.h"

namespace corvane::scan {

// Card type codes, byte 0 of a discover reply.
inline constexpr uint8_t kTypeA = 1;
inline constexpr uint8_t kTypeB = 2;
inline constexpr uint8_t kTypeBI = 3;
inline constexpr uint8_t kAskCts = 4;
inline constexpr uint8_t kFeliCa212 = 5;
inline constexpr uint8_t kFeliCa424 = 6;
inline constexpr uint8_t kStSri = 7;

// The fewest reply bytes that make a whole card: the type code and the
// bytes that carry the card's identity. Type A's depends on its UID length
// (the length byte, the UID and the SAK): TypeAReplySize. A type B card is
// its code, PUPI, application data and protocol information; the MBLI_CID
// byte after them is shown as the cleared reply has it, 00, when a reader
// does not send it.
inline constexpr int32_t kTypeBReplySize = 12;
inline constexpr int32_t kTypeBMbliCidByte = 12;
inline constexpr int32_t kTypeBIReplySize = 26;
inline constexpr int32_t kAskCtsReplySize = 5;
inline constexpr int32_t kFeliCaReplySize = 9;
inline constexpr int32_t kStSriReplySize = 9;
inline constexpr int32_t TypeAReplySize(int32_t uidLength) { return uidLength + 3; }

// Whether a reply of this type code and byte count holds the layout its
// decoder reads (a type A reply also needs a UID length of 4 or 7); false
// for a code outside 1 to 7. A reply that falls short is shown as
// "Unknown card data format" and is never a Calypso candidate.
bool HasKnownFormat(const uint8_t* reply, int32_t received);

// One decoder per type code. received is the number of reply bytes the
// discover returned (at least 1): a reply that lacks identity bytes gets
// the title, "Unknown card data format" and nothing made up from bytes that
// never came; serialText then stays as it was.
void DecodeTypeA(ScannedCard& card, int32_t received);
void DecodeTypeB(ScannedCard& card, int32_t received);
void DecodeTypeBI(ScannedCard& card, int32_t received);
void DecodeAskCts(ScannedCard& card, int32_t received);
void DecodeFeliCa(ScannedCard& card, int32_t received);  // codes 5 and 6
void DecodeStSri(ScannedCard& card, int32_t received);

// Runs the decoder for card.cardType(); false (nothing written) for a code
// outside 1 to 7.
bool DecodeCard(ScannedCard& card, int32_t received);

struct CalypsoProduct {
  std::u16string_view name;
  uint8_t level;
  uint8_t rcd;
};

// The product table, keyed by startup byte 1 and refined by bytes 0 and 2.
CalypsoProduct LookupCalypsoProduct(uint8_t startup0, uint8_t startup1, uint8_t startup2);

// Names the product from card.startupBytes (zeros when there are none), sets
// calypsoLevel and calypsoRcd and appends the product line to the report.
void DecodeCalypsoProduct(ScannedCard& card);

// Appends bytes to the report: a title line, then one block of lines per
// record (at most 16 bytes, as hex digits, per line). record_size 0 dumps
// count bytes as one block. count is what the reader returned; no more
// bytes than the buffer holds are ever read.
void AppendHexDump(ScannedCard& card, std::span<const uint8_t> bytes, int32_t count, std::u16string_view title,
                   int32_t record_size);

}  // namespace corvane::scan
