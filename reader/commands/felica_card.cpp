#include "reader/commands/felica_card.h"

#include <cstring>

namespace corvane::commands {
namespace {

constexpr uint8_t kFelica212 = 5;
constexpr uint8_t kFelica424 = 6;
// Type code, IDm and PMm.
constexpr int32_t kIdentityReplyLength = 1 + 8 + 8;

RememberedFelicaCard g_felica_card{};

}  // namespace

RememberedFelicaCard& RememberedFelica() { return g_felica_card; }

void RememberFelicaCard(int32_t result, const uint8_t* reply) {
  // A shorter reply would leave part of the identity as whatever the
  // caller's buffer held before, so it is not taken for a card.
  if (result < kIdentityReplyLength || reply == nullptr) return;
  if (reply[0] != kFelica212 && reply[0] != kFelica424) return;
  std::memcpy(g_felica_card.identifier, reply + 1, sizeof g_felica_card.identifier);
  std::memcpy(g_felica_card.parameters, reply + 9, sizeof g_felica_card.parameters);
  g_felica_card.fresh = true;
}

}  // namespace corvane::commands
