// The remembered FeliCa card: the identity of the last FeliCa card that a
// discovery reported. CV_SCARD_Discover fills it; the FeliCa helpers address
// the card by it and clear the fresh flag once the crypto module has it.
#pragma once

#include <cstdint>

namespace corvane::commands {

struct RememberedFelicaCard {
  uint8_t identifier[8];  // IDm: discovery reply bytes 1 to 8
  uint8_t parameters[8];  // PMm: discovery reply bytes 9 to 16
  bool fresh;             // a discovery filled the record since the crypto module last took it
};

// The one process-wide record; zeroed at load, never cleared by closing the
// session.
RememberedFelicaCard& RememberedFelica();

// Updates the record from a discovery's result and reply. A FeliCa reply
// (type 5 or 6) that holds the IDm (9 bytes or more) names the card: its
// IDm, the PMm bytes that arrived and zeros for the rest, fresh. A shorter
// FeliCa reply forgets the card before it (all zero, not fresh), so that no
// helper addresses a card that is gone. Other replies, no card and failures
// leave the record.
void RememberFelicaCard(int32_t result, const uint8_t* reply);

}  // namespace corvane::commands
