// CV_Get_ErrorText: one lookup over the one list of result codes.
#include <cstdint>

#include "protocol/result_codes.h"
#include "wce_corvane.h"

namespace {

// The header's names stand for the list's codes; a code changed on one side
// only stops the build here.
#define CORVANE_CODE_MATCHES_HEADER(code, name, text) \
  static_assert((name) == (code), #name " has another code in the public header than in result_codes.h");
CORVANE_RESULT_CODE_LIST(CORVANE_CODE_MATCHES_HEADER)
#undef CORVANE_CODE_MATCHES_HEADER

struct ErrorText {
  int32_t code;
  const char* text;
};

constexpr ErrorText kErrorTexts[] = {
#define CORVANE_ERROR_TEXT(code, name, text) {code, text},
    CORVANE_RESULT_CODE_LIST(CORVANE_ERROR_TEXT)
#undef CORVANE_ERROR_TEXT
};

constexpr bool CodesUnique() {
  for (const ErrorText& a : kErrorTexts) {
    int seen = 0;
    for (const ErrorText& b : kErrorTexts) seen += a.code == b.code ? 1 : 0;
    if (a.code >= 0 || seen != 1) return false;
  }
  return true;
}
static_assert(CodesUnique(), "each result code is negative and listed once");

}  // namespace

extern "C" CV_API const char* CV_Get_ErrorText(int32_t code) {
  if (code >= 0) return "success";
  for (const ErrorText& entry : kErrorTexts) {
    if (entry.code == code) return entry.text;
  }
  return "unknown result code";
}
