// ISO/IEC 7816-4 commands as the simulated ISO/IEC 14443-4 cards and
// security modules answer them over the ISO/IEC 14443 transceives and the
// module exchange: SELECT, READ RECORD, READ BINARY, GET RESPONSE and GET
// CHALLENGE over the files of the card's Calypso application, with the
// scenario's fixed answers and status faults in front.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "sim/cards/apdu_settings.h"
#include "sim/cards/iso14443_card.h"
#include "sim/hex.h"
#include "sim/reader/frame.h"

namespace corvane::sim {

// Status words the cards answer with (ISO/IEC 7816-4).
namespace card_status {
inline constexpr uint16_t kOk = 0x9000;
inline constexpr uint16_t kEndOfFile = 0x6282;  // fewer bytes than asked for: the file ends first
inline constexpr uint16_t kWrongLength = 0x6700;
inline constexpr uint16_t kIncompatibleFile = 0x6981;  // a record read of a transparent file, or the other way
inline constexpr uint16_t kNotAllowed = 0x6985;        // no application selected, or nothing to fetch
inline constexpr uint16_t kNoCurrentFile = 0x6986;
inline constexpr uint16_t kFileNotFound = 0x6A82;
inline constexpr uint16_t kRecordNotFound = 0x6A83;
inline constexpr uint16_t kWrongParameters = 0x6A86;
inline constexpr uint16_t kOffsetOutside = 0x6B00;
inline constexpr uint16_t kUnknownInstruction = 0x6D00;
inline constexpr uint16_t kUnknownClass = 0x6E00;
// 0x61xx: xx more bytes wait for GET RESPONSE; 0x6Cxx: Le should be xx.
inline constexpr uint16_t kMoreData = 0x6100;
inline constexpr uint16_t kExactLength = 0x6C00;
}  // namespace card_status

// What a card keeps from one command to the next. Reset at each discovery
// (and when a module is started); the challenge source goes on.
struct ApduSession {
  enum class Df { kNone, kApplication, kMasterFile };
  Df df = Df::kNone;
  std::optional<size_t> ef;  // the current elementary file, an index into the application's files
  AnswerData pending;        // response data that GET RESPONSE has still to hand out
  size_t pending_at = 0;
  uint64_t challenge = 0x9E3779B97F4A7C15ull;

  void Reset() {
    df = Df::kNone;
    ef.reset();
    pending.clear();
    pending_at = 0;
  }
};

// What sits in each security-module slot of the reader: the answer to reset
// its start gives, and the same commands as a card's, over an application
// of its own when the scenario gives one.
struct SecurityModule {
  Bytes atr = {0x3B, 0x16, 0x96, 0x53, 0x49, 0x4D, 0x53, 0x41, 0x4D};
  ApduSettings apdu;
  std::optional<CalypsoApplication> application;
};
// The longest answer to reset the library takes from a module's start.
inline constexpr size_t kMaxModuleAtr = 15;

// A short command APDU taken apart: CLA INS P1 P2, then the data (Lc bytes)
// and the number of bytes expected (Le, 1 to 256: 00 in the command stands
// for 256, "as many as there are").
struct ShortApdu {
  uint8_t cla = 0, ins = 0, p1 = 0, p2 = 0;
  const uint8_t* data = nullptr;
  size_t lc = 0;
  std::optional<size_t> le;  // absent: no Le byte
};
inline constexpr size_t kLeAny = 256;

// Nothing when the bytes are no short APDU (fewer than 4 bytes, an
// extended length, a length byte that does not match the rest).
std::optional<ShortApdu> ParseShortApdu(const uint8_t* bytes, size_t size);

// The card's answer to one command APDU: the response data as the reply,
// the card's status word as the status. app: the card's application, null
// for a card (or module) without one.
Answer AnswerApdu(const CalypsoApplication* app, ApduSettings& settings, ApduSession& session, const uint8_t* apdu,
                  size_t size);

// The FCP an elementary file's selection answers with: its structure, its
// identifier, a transparent file's size and its short identifier.
AnswerData FileControl(const CalypsoFile& file);

}  // namespace corvane::sim
