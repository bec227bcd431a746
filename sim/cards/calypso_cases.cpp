/*
 * Places a startup key in an answer to reset and picks selection replies.
 */
#include "sim/cards/calypso_cases.h"

#include <algorithm>

namespace corvane::sim {

void SetBiStartupKey(TypeBICard& card, const Bytes& key) {
  // A shorter answer is zero-padded first, so the copy stays within it.
  if (card.atr.size() < kBiAtrStartup + key.size()) card.atr.resize(kBiAtrStartup + key.size(), 0x00);
  std::copy(key.begin(), key.end(), card.atr.begin() + static_cast<ptrdiff_t>(kBiAtrStartup));
}

const Bytes& SelectionReply(const CalypsoApplication& app, bool master_file) {
  if (master_file && app.master_reply) return *app.master_reply;
  return app.fci;
}

}  // namespace corvane::sim
