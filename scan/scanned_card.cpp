#include "scan/scanned_card.h"

namespace tapora {

ScannedCard& TheScannedCard() {
  static ScannedCard card{};
  return card;
}

}  // namespace tapora
