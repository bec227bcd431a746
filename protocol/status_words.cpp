/*
 * Builds one constant table from the header's lists and looks status words up in it, by exact word
 * and then by range.
 */
#include "protocol/status_words.h"

namespace corvane::protocol {
namespace {

constexpr StatusWordInfo kStatusWords[] = {
#define CORVANE_EXACT_STATUS_WORD(word, name, text, hint) {word, 0xFFFF, #name, text, hint},
#define CORVANE_STATUS_WORD_RANGE(word, mask, name, text, hint) {word, mask, #name, text, hint},
    CORVANE_HEADER_STATUS_WORD_LIST(CORVANE_EXACT_STATUS_WORD) CORVANE_OTHER_STATUS_WORD_LIST(CORVANE_EXACT_STATUS_WORD)
        CORVANE_STATUS_WORD_RANGE_LIST(CORVANE_STATUS_WORD_RANGE)
#undef CORVANE_STATUS_WORD_RANGE
#undef CORVANE_EXACT_STATUS_WORD
};

constexpr bool WordsUnique() {
  for (const StatusWordInfo& a : kStatusWords) {
    // A range word with bits outside its mask could never equal a masked status.
    if ((a.word & a.mask) != a.word || a.text[0] == '\0') return false;
    int seen = 0;
    // An entry counts itself, so 1 means unique; comparing masks lets 0x6F00 be both exact word
    // and range.
    for (const StatusWordInfo& b : kStatusWords) seen += a.word == b.word && a.mask == b.mask ? 1 : 0;
    if (seen != 1) return false;
  }
  return true;
}
static_assert(WordsUnique(), "each status word is listed once, with a text, its range's low bits clear");

}  // namespace

std::span<const StatusWordInfo> StatusWords() { return kStatusWords; }

const StatusWordInfo* FindStatusWord(uint16_t status) {
  for (const StatusWordInfo& entry : kStatusWords) {
    if (entry.mask == 0xFFFF && entry.word == status) return &entry;
  }
  // 0x63C2 & 0xFFF0 gives 0x63C0, SW_VERIFY_TRIES_LEFT; 0x6F00 was already taken by its exact
  // entry.
  for (const StatusWordInfo& entry : kStatusWords) {
    if (entry.mask != 0xFFFF && (status & entry.mask) == entry.word) return &entry;
  }
  return nullptr;
}

}  // namespace corvane::protocol
