// A card in or near the simulated field: what every card has (its name, when
// it is in the field) and the record of its technology, which holds what it
// answers and what it keeps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "sim/cards/iso14443_card.h"
#include "sim/cards/iso15693_card.h"
#include "sim/cards/mifare_card.h"
#include "sim/cards/serial_cards.h"
#include "sim/cards/sim_felica_card.h"
#include "sim/cards/technology.h"

namespace corvane::sim {

using CardRecord =
    std::variant<TypeACard, MifareClassicCard, TypeBCard, TypeBICard, AskCtsCard, FelicaCard, StSriCard, Iso15693Card>;

struct Card {
  std::string name;
  bool present = true;  // false: only enters when placed through the control channel
  uint64_t enter_ms = 0;
  std::optional<uint64_t> leave_ms;
  CardRecord record;

  Technology technology() const;
  // The record when it is of that kind, else null.
  template <typename Record>
  const Record* as() const {
    return std::get_if<Record>(&record);
  }
  template <typename Record>
  Record* as() {
    return std::get_if<Record>(&record);
  }
  // The type A part of a type A card, MIFARE Classic cards included.
  const TypeACard* type_a() const;
  // The Calypso application of an ISO/IEC 14443 card that has one.
  const CalypsoApplication* calypso() const;
  // What the scenario sets for the ISO/IEC 7816-4 commands of an ISO/IEC
  // 14443 card (type A, B or BI); null for the other technologies.
  ApduSettings* apdu();
};

// For std::visit over a card's record: one callable per kind.
template <typename... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace corvane::sim
