/*
 * Hands every caller the same function-local static record, without any locking.
 */
#include "scan/scanned_card.h"

namespace corvane::scan {

ScannedCard& TheScannedCard() {
  static ScannedCard card{};
  return card;
}

}  // namespace corvane::scan
