// CV_Get_StatusText: one lookup over the one table of status words.
#include <cstdint>

#include "protocol/status_words.h"
#include "wce_corvane.h"

namespace {

// The header's names stand for the table's words; a word changed on one side
// only stops the build here.
#define CORVANE_WORD_MATCHES_HEADER(word, name, text, hint) \
  static_assert((name) == (word), #name " has another value in the public header than in status_words.h");
CORVANE_HEADER_STATUS_WORD_LIST(CORVANE_WORD_MATCHES_HEADER)
#undef CORVANE_WORD_MATCHES_HEADER

}  // namespace

extern "C" CV_API const char* CV_Get_StatusText(uint16_t status, uint32_t part) {
  const corvane::protocol::StatusWordInfo* entry = corvane::protocol::FindStatusWord(status);
  if (entry == nullptr) return "";
  switch (part) {
    case CV_STATUS_NAME: return entry->name;
    case CV_STATUS_TEXT: return entry->text;
    case CV_STATUS_HINT: return entry->hint;
    default: return "";
  }
}
