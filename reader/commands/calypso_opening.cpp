// Opening a Calypso card: poll the field within a time budget, take the first
// ISO/IEC 14443 card that answers, and select its application (or the master
// file). Built on the command exports and the system's tick count and sleep
// only, so a scripted exchange and a recording platform see every step.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "reader/link/exchange_claim.h"
#include "wce_corvane.h"
#include "wince/wince.h"

namespace {

constexpr uint16_t kDiscoverTime = 660;
constexpr uint16_t kDiscoverLimit = 40;
constexpr uint16_t kSelectLimit = CV_CALYPSO_REPLY_SIZE;
constexpr uint16_t kSelectByName = 0x0400;
constexpr uint16_t kSelectById = 0x0000;
constexpr uint8_t kMasterFile[] = {0x3F, 0x00};
constexpr uint16_t kInvalidated = 0x6283;  // an invalidated application still opens
// After a failed exchange the reader gets a moment before the field goes off.
constexpr DWORD kFailurePause = 50;
// After both selections were refused, before the next discovery.
constexpr DWORD kRefusedPause = 10;

constexpr uint8_t kTypeA = 1;
constexpr uint8_t kTypeB = 2;
constexpr uint8_t kTypeBI = 3;
constexpr size_t kTypeBReply = 12;   // code, PUPI (4), application data (4), protocol information (3)
constexpr size_t kTypeBIReply = 26;  // code and the 25 identity bytes
constexpr uint8_t kSakIso14443_4 = 0x20;
constexpr size_t kTypeBProtocolByte = 10;
constexpr uint8_t kTypeBIso14443_4 = 0x01;

// Header, at most seven two-byte entries, terminator.
constexpr size_t kMaxPollList = 18;

struct PollList {
  uint8_t bytes[kMaxPollList];
  uint32_t length;
};

PollList BuildPollList(uint32_t technologies, uint8_t type_bi) {
  const bool poll_a = ((technologies >> 16) & 0xFF) != 0;
  const bool poll_b = ((technologies >> 8) & 0xFF) != 0;
  PollList list{{0x30, 0x50, 0x01}, 3};
  auto entry = [&list](uint8_t type) {
    list.bytes[list.length++] = type;
    list.bytes[list.length++] = type;
  };
  if (poll_a) entry(kTypeA);
  // B and BI cards are asked for three times over, in turn.
  for (int round = 0; round < 3; ++round) {
    if (poll_b) entry(kTypeB);
    if (type_bi != 0) entry(kTypeBI);
  }
  list.bytes[list.length++] = 0x00;
  return list;
}

struct Card {
  uint32_t kind;
  const uint8_t* identity;
  uint8_t identity_length;
  bool iso14443_4;
};

// Decodes a discovery reply of `received` bytes; false for an unknown type
// or a reply too short for its type. Reads only bytes that arrived.
bool DecodeCard(uint8_t* reply, size_t received, Card& card) {
  switch (reply[0]) {
    case kTypeA: {
      if (received < 2) return false;
      const size_t n = reply[1];
      // Identifier and SAK must have arrived and fit the caller's identity.
      if (n + 3 > received || n + 1 > CV_CALYPSO_IDENTITY_SIZE) return false;
      card = Card{CV_CALYPSO_KIND_A, reply + 2, static_cast<uint8_t>(n + 1), (reply[n + 2] & kSakIso14443_4) != 0};
      return true;
    }
    case kTypeB:
      if (received < kTypeBReply) return false;
      reply[0] = 0x00;
      card = Card{CV_CALYPSO_KIND_B, reply, kTypeBReply, (reply[kTypeBProtocolByte] & kTypeBIso14443_4) != 0};
      return true;
    case kTypeBI:
      if (received < kTypeBIReply) return false;
      card = Card{CV_CALYPSO_KIND_BI, reply + 1, kTypeBIReply - 1, true};
      return true;
    default: return false;
  }
}

bool Accepted(uint16_t status) { return status == CV_SW_OK || status == kInvalidated; }

int32_t OpenCard(uint32_t technologies, uint8_t type_bi, uint32_t time_budget, uint32_t pause, const uint8_t* aid,
                 uint8_t aid_length, uint32_t* card_kind, uint16_t* select_status, uint8_t* select_reply,
                 uint8_t* select_reply_length, uint16_t* discover_status, uint8_t* identity, uint8_t* identity_length) {
  const DWORD start = GetTickCount();
  const DWORD budget_ms = time_budget * CV_CALYPSO_BUDGET_UNIT_MS;
  if (time_budget > CV_CALYPSO_MAX_BUDGET || pause > CV_CALYPSO_MAX_PAUSE || pause > budget_ms) {
    return CV_E_BUDGET_RANGE;
  }
  if (card_kind == nullptr || discover_status == nullptr || identity == nullptr || identity_length == nullptr) {
    return CV_E_NULL_OUTPUT;
  }
  if (aid != nullptr && (select_status == nullptr || select_reply == nullptr || select_reply_length == nullptr)) {
    return CV_E_NULL_OUTPUT;
  }
  // The whole opening is one caller's: its exchanges, sleeps and outputs.
  const corvane::link::ExchangeClaim claim;
  if (!claim.held()) return CV_E_BUSY;

  const PollList list = BuildPollList(technologies, type_bi);
  uint16_t status = 0;
  CV_Set_RFDriver(CV_RF_OFF, &status);

  for (;;) {
    if (GetTickCount() - start > budget_ms) return CV_E_TIME_BUDGET;

    uint8_t reply[kDiscoverLimit] = {};
    const int32_t found =
        CV_SCARD_Discover(0, 0, list.length, list.bytes, kDiscoverTime, kDiscoverLimit, reply, &status);
    if (found == 0) {
      Sleep(pause);
      continue;
    }
    if (found < 0) {
      Sleep(kFailurePause);
      CV_Set_RFDriver(CV_RF_OFF, &status);
      return CV_E_DISCOVERY;
    }

    // The exchange never returns more than its limit; the bound is kept anyway.
    const size_t received = static_cast<size_t>(found) < sizeof reply ? static_cast<size_t>(found) : sizeof reply;
    Card card{};
    if (!DecodeCard(reply, received, card)) {
      CV_Set_RFDriver(CV_RF_OFF, &status);
      return CV_E_CARD_TYPE;
    }
    *card_kind = card.kind;
    *discover_status = status;
    *identity_length = card.identity_length;
    std::memcpy(identity, card.identity, card.identity_length);

    // Without a name the card stays in the field, powered, for the caller.
    if (aid == nullptr) return 0;
    if (!card.iso14443_4) {
      CV_Set_RFDriver(CV_RF_OFF, &status);
      return CV_E_NOT_ISO14443_4;
    }

    int32_t selected = CV_CALYPSO_Select(0, kSelectByName, aid_length, aid, kSelectLimit, select_reply, &status);
    if (selected >= 0 && !Accepted(status)) {
      selected =
          CV_CALYPSO_Select(0, kSelectById, sizeof kMasterFile, kMasterFile, kSelectLimit, select_reply, &status);
    }
    if (selected < 0) {
      Sleep(kFailurePause);
      CV_Set_RFDriver(CV_RF_OFF, &status);
      return CV_E_SELECTION;
    }
    if (Accepted(status)) {
      *select_reply_length = static_cast<uint8_t>(selected);
      *select_status = status;
      return 0;
    }
    // Not a card for us: power it down and look again, without the pause.
    CV_Set_RFDriver(CV_RF_OFF, &status);
    Sleep(kRefusedPause);
  }
}

}  // namespace

extern "C" {

CV_API int32_t CVSL_CALYPSO_OpenCard(uint32_t technologies, uint8_t type_bi, uint32_t time_budget, uint32_t pause,
                                     const uint8_t* aid, uint8_t aid_length, uint32_t* card_kind,
                                     uint16_t* select_status, uint8_t* select_reply, uint8_t* select_reply_length,
                                     uint16_t* discover_status, uint8_t* identity, uint8_t* identity_length) {
  return OpenCard(technologies, type_bi, time_budget, pause, aid, aid_length, card_kind, select_status, select_reply,
                  select_reply_length, discover_status, identity, identity_length);
}

CV_API int32_t CV_TAG_genericCardTracking(uint32_t technologies, uint8_t type_bi, uint32_t time_budget, uint32_t pause,
                                          uint32_t /*ignored1*/, uint32_t /*ignored2*/, const uint8_t* aid,
                                          uint8_t aid_length, uint32_t* card_kind, uint16_t* select_status,
                                          uint8_t* select_reply, uint8_t* select_reply_length,
                                          uint16_t* discover_status, uint8_t* identity, uint8_t* identity_length) {
  return OpenCard(technologies, type_bi, time_budget, pause, aid, aid_length, card_kind, select_status, select_reply,
                  select_reply_length, discover_status, identity, identity_length);
}

}  // extern "C"
