#include "reader/commands/felica_card.h"

#include <algorithm>
#include <cstring>

namespace corvane::commands {
namespace {

constexpr uint8_t kFelica212 = 5;
constexpr uint8_t kFelica424 = 6;
constexpr int32_t kIdmFrom = 1;
constexpr int32_t kPmmFrom = 9;

RememberedFelicaCard g_felica_card{};

}  // namespace

RememberedFelicaCard& RememberedFelica() { return g_felica_card; }

void RememberFelicaCard(int32_t result, const uint8_t* reply) {
  if (result <= 0 || reply == nullptr) return;
  if (reply[0] != kFelica212 && reply[0] != kFelica424) return;
  // Only the bytes that arrived count: the caller's buffer may still hold an
  // earlier card beyond them.
  g_felica_card = RememberedFelicaCard{};
  if (result < kPmmFrom) return;  // no whole IDm: no card to address, none handed over
  std::memcpy(g_felica_card.identifier, reply + kIdmFrom, sizeof g_felica_card.identifier);
  const int32_t pmm = std::min(result - kPmmFrom, static_cast<int32_t>(sizeof g_felica_card.parameters));
  std::memcpy(g_felica_card.parameters, reply + kPmmFrom, static_cast<size_t>(pmm));
  g_felica_card.fresh = true;
}

}  // namespace corvane::commands
