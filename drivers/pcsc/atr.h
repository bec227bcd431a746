// The card a discovery found, read from the reader's discovery reply, and
// the answer to reset PC/SC gives a contactless card (PC/SC part 3): ISO/IEC
// 14443-4 cards of type A and B from their activation, storage cards from
// their standard and name, a type BI card's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "drivers/pcsc/apdu.h"

namespace corvane::pcsc {

enum class CardKind {
  kIso14443A,      // type A with ISO/IEC 14443-4 (SAK bit 0x20)
  kIso14443B,      // type B
  kIso14443BI,     // type BI (Calypso "innovatron")
  kMifareClassic,  // type A storage card the reader's MIFARE Classic commands reach (SAK 08, 09, 18)
  kStorageA,       // another type A card without ISO/IEC 14443-4
  kFelica,
  kStSri,
  kAskCts,
};
const char* CardKindName(CardKind kind);

struct FieldCard {
  CardKind kind = CardKind::kIso14443A;
  uint8_t type_code = 0;  // of the discovery reply
  Bytes uid;              // type A UID, type B PUPI, type BI serial, FeliCa IDm, ST SRI UID, ASK CTS serial
  uint8_t sak = 0;
  Bytes atr;
  // Whether command APDUs go to the card itself (ISO/IEC 14443-4 and type BI).
  bool takes_apdus() const {
    return kind == CardKind::kIso14443A || kind == CardKind::kIso14443B || kind == CardKind::kIso14443BI;
  }
};

// The card of a discovery reply (type code, then its layout), or nothing
// for a reply that is too short for what it claims or of an unknown type.
std::optional<FieldCard> CardFromDiscovery(const uint8_t* reply, size_t size);

// 3B 8n 80 01, the n historical bytes (at most 15), TCK.
Bytes Iso14443Atr(const uint8_t* historical, size_t count);
// 3B 8F 80 01 80 4F 0C A0 00 00 03 06 SS NN NN 00 00 00 00 TCK: a storage
// card of standard SS and card name NN NN.
Bytes StorageAtr(uint8_t standard, uint16_t name);
// The historical bytes of an answer to reset built here (after 3B 8n 80 01).
Bytes HistoricalBytes(const Bytes& atr);

// The check byte: XOR of T0 up to the last historical byte.
uint8_t CheckByte(const uint8_t* atr, size_t size);

}  // namespace corvane::pcsc
