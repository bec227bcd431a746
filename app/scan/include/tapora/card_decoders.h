// Card decoders: the discover reply of each of the seven card technologies
// turned into the card's S/N text, the first report lines and the flags that
// make a card a Calypso candidate. Plus the Calypso product table and the
// hex-dump formatter that the readings append raw bytes with.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "tapora/scanned_card.h"

namespace tapora {

// Card type codes, byte 0 of a discover reply.
inline constexpr uint8_t kTypeA = 1;
inline constexpr uint8_t kTypeB = 2;
inline constexpr uint8_t kTypeBI = 3;
inline constexpr uint8_t kAskCts = 4;
inline constexpr uint8_t kFeliCa212 = 5;
inline constexpr uint8_t kFeliCa424 = 6;
inline constexpr uint8_t kStSri = 7;

// One decoder per type code. received is the number of reply bytes the
// discover returned (at least 1); only the type A decoder needs it.
void DecodeTypeA(ScannedCard& card, int32_t received);
void DecodeTypeB(ScannedCard& card);
void DecodeTypeBI(ScannedCard& card);
void DecodeAskCts(ScannedCard& card);
void DecodeFeliCa(ScannedCard& card);  // codes 5 and 6
void DecodeStSri(ScannedCard& card);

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
// record (at most 16 bytes, as hex digits, per line). recordSize 0 dumps
// count bytes as one block. count is what the reader returned; no more
// bytes than the buffer holds are ever read.
void AppendHexDump(ScannedCard& card, std::span<const uint8_t> bytes, int32_t count, std::u16string_view title,
                   int32_t recordSize);

}  // namespace tapora
