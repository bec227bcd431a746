// The cards that a Calypso card opening meets: type BI cards that carry their
// startup key in the answer to reset, and applications whose master file
// answers its selection with a reply of its own.
#pragma once

#include "sim/cards/iso14443_card.h"
#include "sim/hex.h"

namespace corvane::sim {

// A type BI card's answer to reset carries 80 5A at bytes 4-5 and the startup
// key at bytes 6-11, so the discovery's identity bytes (serial, VerLog,
// Config, answer to reset) hold them at 10-11 and 12-17.
inline constexpr size_t kBiAtrStartup = 6;

// Writes the 6-byte startup key into the card's answer to reset.
void SetBiStartupKey(TypeBICard& card, const Bytes& key);

// What a selection the application accepts answers with: its FCI, or for the
// master file the master file's own reply when the scenario gives one.
const Bytes& SelectionReply(const CalypsoApplication& app, bool master_file);

}  // namespace corvane::sim
