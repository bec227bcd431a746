// What the reader does with each command: the card field, the RF session and
// the answers of the virtual cards.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/cards/iso7816_card.h"
#include "sim/cards/mifare_card.h"
#include "sim/cards/sim_felica_card.h"
#include "sim/reader/frame.h"
#include "sim/reader/sim_firmware_loader.h"
#include "sim/scenario/scenario.h"

namespace corvane::sim {

// Status words of this reader. Card status words (0x9000, 0x6A82, ...) come
// from the cards themselves.
namespace status {
inline constexpr uint16_t kOk = 0x9000;
inline constexpr uint16_t kTagOk = 0x0000;     // MIFARE, FeliCa and ISO 15693 success
inline constexpr uint16_t kNoCard = 0x6400;    // nothing answered in the field
inline constexpr uint16_t kCardMute = 0x6581;  // the card stopped answering
inline constexpr uint16_t kWrongLength = 0x6700;
inline constexpr uint16_t kNotAllowed = 0x6985;  // no application selected, wrong card
inline constexpr uint16_t kFileNotFound = 0x6A82;
inline constexpr uint16_t kRecordNotFound = 0x6A83;
inline constexpr uint16_t kWrongParameter = 0x6A86;
inline constexpr uint16_t kUnknownCommand = 0x6D00;
inline constexpr uint16_t kNoModule = 0x6F00;  // no security module in that slot
inline constexpr uint16_t kTagError = 0x6F00;  // OR the ISO 15693 error code
inline constexpr uint16_t kCannotRepeat = protocol::frame::kRepeatUnavailable;
}  // namespace status

// The cards in or near the field, shared by all devices of one simulator.
class Field {
 public:
  explicit Field(std::vector<Card> cards);

  size_t size() const { return slots_.size(); }
  const Card& card(size_t i) const { return slots_[i].card; }
  Card& card(size_t i) { return slots_[i].card; }
  std::optional<size_t> Find(const std::string& name) const;

  bool Present(size_t i, uint64_t now_ms) const;
  // Changes every time the card enters anew, so a reader can tell that a card
  // it had activated has left in between.
  uint64_t Epoch(size_t i) const { return slots_[i].epoch; }

  // Puts the card in the field now, whatever its timeline says.
  void Place(size_t i, uint64_t now_ms);
  // Takes it out until it is placed again.
  void Remove(size_t i);

 private:
  struct Slot {
    Card card;
    std::optional<bool> forced;
    uint64_t epoch = 0;
  };
  std::vector<Slot> slots_;
};

// The longest a discovery polls before it answers "no card": well inside the
// shortest reply time a host gives a discovery (the demo's 10 units, 100 ms
// on a USB link), so polling never makes the host give up on the answer.
inline constexpr uint32_t kMaxPollUs = 50'000;

// The reply of a discovery for a card answering as `type_code` (1 to 7).
AnswerData DiscoveryReply(const Card& card, uint8_t type_code);

class ReaderModel {
 public:
  ReaderModel(const ReaderIdentity& identity, Field& field)
      : identity_(identity), field_(field), tags_(field.size()), mifare_(identity.mifare_keys) {}

  // The answer to one request (never a repeat request: the link handles those).
  Answer Handle(const Request& request, uint64_t now_ms);

  const ReaderIdentity& identity() const { return identity_; }

 private:
  enum class Mode { kOff, kIso14443, kIso15693 };
  using Df = ApduSession::Df;

  struct Active {
    size_t card;
    uint64_t epoch;
  };
  struct TagState {
    uint64_t epoch = 0;
    bool quiet = false;
    bool selected = false;
  };

  Answer Dispatch(const Request& r, uint64_t now_ms);
  // "No card" after polling `technologies` technologies in vain.
  Answer NoCard(size_t technologies) const;
  Answer SystemInfo(const Request& r);
  Answer RfDriver(const Request& r);
  Answer Discover(const Request& r, uint64_t now_ms);
  Answer RequestA(uint64_t now_ms, bool anticollision);
  Answer RequestB(uint64_t now_ms);
  Answer Inventory(const Request& r, uint64_t now_ms);
  Answer Iso15693(const Request& r, uint64_t now_ms);
  Answer CalypsoSelect(const Request& r, uint64_t now_ms);
  Answer CalypsoReadRecords(const Request& r, uint64_t now_ms);
  // An ISO/IEC 7816-4 command to the activated card through the transceive
  // of that code, which reaches only a card of its technology.
  Answer CardApdu(const Request& r, uint64_t now_ms);
  // The security module in the slot of the control byte's low four bits.
  Answer ModuleStart(const Request& r);
  Answer ModuleStop(const Request& r);
  Answer ModuleApdu(const Request& r);
  // The slot's session when a module sits there (started or not), else null.
  std::optional<ApduSession>* Module(const Request& r);

  // The activated card if it is still there; otherwise the status to answer.
  std::optional<size_t> ActiveCard(uint64_t now_ms, uint16_t& why_not);
  // The card FeliCa frames go to: the one the last discovery found.
  std::optional<FelicaTarget> FelicaTargetNow() const;
  void ResetField();
  TagState& Tag(size_t card);
  std::optional<size_t> AddressedTag(const Request& r, uint64_t now_ms, size_t& header);

  ReaderIdentity identity_;
  Field& field_;
  Mode mode_ = Mode::kOff;
  std::optional<Active> active_;
  // What the activated card keeps between commands: its selection (also that
  // of the Calypso commands), the data GET RESPONSE hands out.
  ApduSession card_;
  // One per slot of the control byte (0-14): set while that module is started.
  std::array<std::optional<ApduSession>, 15> modules_;
  std::vector<TagState> tags_;  // one per card of the field, sized once
  MifareReader mifare_;
  FelicaCryptoModule felica_module_;
  FirmwareLoader loader_;
};

}  // namespace corvane::sim
