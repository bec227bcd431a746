/*
 * Resolves what a card can do from the kind of record its variant holds, so callers need not know
 * the technology.
 */
#include "sim/cards/card.h"

namespace corvane::sim {

const char* TechnologyName(Technology technology) {
  switch (technology) {
    case Technology::kIso14443A: return "iso14443a";
    case Technology::kIso14443B: return "iso14443b";
    case Technology::kIso14443BI: return "iso14443bi";
    case Technology::kAskCts: return "ask_cts";
    case Technology::kFelica: return "felica";
    case Technology::kStSri: return "st_sri";
    case Technology::kIso15693: return "iso15693";
  }
  return "?";
}

Technology Card::technology() const {
  return std::visit([](const auto& r) { return r.kTechnology; }, record);
}

// A MIFARE Classic record wraps its type A part, so looking for TypeACard alone would miss it.
const TypeACard* Card::type_a() const {
  if (const auto* mifare = as<MifareClassicCard>()) return &mifare->type_a;
  return as<TypeACard>();
}

const CalypsoApplication* Card::calypso() const {
  const std::optional<CalypsoApplication>* app = nullptr;
  if (const TypeACard* a = type_a()) app = &a->calypso;
  if (const auto* b = as<TypeBCard>()) app = &b->calypso;
  if (const auto* bi = as<TypeBICard>()) app = &bi->calypso;
  // Null covers both a technology without the field and a card whose optional is empty; otherwise
  // the pointer reaches into the record and ends with it.
  return app && *app ? &**app : nullptr;
}

ApduSettings* Card::apdu() {
  if (auto* mifare = as<MifareClassicCard>()) return &mifare->type_a.apdu;
  if (auto* a = as<TypeACard>()) return &a->apdu;
  if (auto* b = as<TypeBCard>()) return &b->apdu;
  if (auto* bi = as<TypeBICard>()) return &bi->apdu;
  return nullptr;
}

}  // namespace corvane::sim
