#include "drivers/pcsc/reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "drivers/pcsc/log.h"
#include "util/port_name.h"
#include "wce_corvane.h"

namespace corvane::pcsc {
namespace {

// The forms a DEVICENAME may take, for messages.
constexpr const char* kDeviceNameForms = "SER1-SER9, COM1-COM100, USB, USB0-USB8 or a tty path";

// The demo's poll list: header "PP", 0, every card type twice, terminator;
// answered within reply time 10 into a 64-byte reply.
constexpr uint8_t kPollList[18] = {0x50, 0x50, 0x00, 1, 1, 2, 2, 3, 3, 6, 6, 5, 5, 4, 4, 7, 7, 0x00};
constexpr uint16_t kDiscoveryTime = 10;
constexpr uint16_t kDiscoveryLimit = 64;
// Reply times of the card and module exchanges, those of the Calypso
// commands: a card may take seconds for a command that writes.
constexpr uint16_t kCardTime = 660;
constexpr uint16_t kModuleTime = 660;
constexpr uint16_t kFieldOff = 31;

constexpr size_t kMaxReply = CV_MAX_DATA;

// A status word with which the reader says that no card (or module)
// answered any more.
bool NoCard(uint16_t status) { return status == CV_SW_NO_CARD || status == CV_SW_CARD_MUTE; }

std::string Hex(const uint8_t* bytes, size_t size) {
  std::string text;
  char two[4];
  for (size_t k = 0; k < size; ++k) {
    std::snprintf(two, sizeof two, k == 0 ? "%02X" : " %02X", bytes[k]);
    text += two;
  }
  return text;
}
std::string Hex(const Bytes& bytes) { return Hex(bytes.data(), bytes.size()); }

RESPONSECODE PutBytes(const uint8_t* bytes, size_t size, PDWORD length, PUCHAR value) {
  if (length == nullptr) return IFD_COMMUNICATION_ERROR;
  if (*length < size || (size != 0 && value == nullptr)) {
    *length = 0;
    return IFD_ERROR_INSUFFICIENT_BUFFER;
  }
  if (size != 0) std::memcpy(value, bytes, size);
  *length = static_cast<DWORD>(size);
  return IFD_SUCCESS;
}
RESPONSECODE PutByte(uint8_t byte, PDWORD length, PUCHAR value) { return PutBytes(&byte, 1, length, value); }

// The status word of a MIFARE Classic or key command of the reader as
// PC/SC clients read it (PC/SC part 3); 0 is success. Every other word
// gives the operation's failure word.
uint16_t MifareWord(uint16_t status, uint16_t failure) {
  switch (status) {
    case CV_SW_NONE: return sw::kOk;
    case 0x00C1:  // no card selected or no sector authenticated
    case 0x00C4:  // the block is outside the authenticated sector
    case 0x00C5:  // the access conditions forbid it for the key used
      return sw::kSecurityNotSatisfied;
    case 0x00C2: return sw::kFailed;  // the key is not the sector's
    case 0x00C3: return sw::kKeyNotUsable;
    case 0x00C6: return sw::kIncompatible;  // not a value block
    case 0x00C7: return sw::kWrongData;     // a trailer whose access bytes contradict their copies
    case 0x6700: return sw::kWrongLength;
    case 0x6A86: return sw::kNoSuchBlock;  // a block the card does not have
    default: return failure;
  }
}

// A FeliCa command's parameter and reply time for CV_ISO14443C_Transceive,
// as the library's FeliCa helpers send them, by command code.
struct FelicaTiming {
  uint16_t parameter;
  uint16_t time;
};
FelicaTiming FelicaTimingOf(uint8_t command) {
  switch (command) {
    case 0x02: return {800, 12};   // Request Service
    case 0x04: return {100, 2};    // Request Response
    case 0x06: return {2000, 30};  // Read Without Encryption
    case 0x0A: return {100, 2};    // Search Service Code
    case 0x0C: return {100, 2};    // Request System Code
    default: return {4000, 60};    // Write Without Encryption and any other: the longest
  }
}

}  // namespace

Reader& TheReader() {
  static Reader reader;
  return reader;
}

std::optional<size_t> Reader::Slot(DWORD lun) const {
  if (!open_ || (lun >> 16) != reader_) return std::nullopt;
  const size_t slot = lun & 0xFFFF;
  if (slot > modules_.size()) return std::nullopt;
  return slot;
}

RESPONSECODE Reader::CreateChannelByName(DWORD lun, const char* device) {
  const std::string name = device != nullptr ? device : "";
  const auto port = util::ParsePortName(name);
  if (!port) {
    Log(LogLevel::kError, "DEVICENAME \"%s\" names no reader port (%s)", name.c_str(), kDeviceNameForms);
    return IFD_COMMUNICATION_ERROR;
  }
  return Open(lun, name, port->number, port->device);
}

RESPONSECODE Reader::CreateChannel(DWORD lun, DWORD channel) {
  if (channel > 109) {
    Log(LogLevel::kError, "CHANNELID %lu is no port number of the library (0 USB, 1-100 COM, 101-109 SER)",
        static_cast<unsigned long>(channel));
    return IFD_COMMUNICATION_ERROR;
  }
  return Open(lun, "port " + std::to_string(channel), static_cast<int32_t>(channel), "");
}

RESPONSECODE Reader::Open(DWORD lun, const std::string& name, int32_t port, const std::string& device) {
  // pcscd opens each further slot of the reader as a channel of its own.
  if (open_ && (lun >> 16) == reader_ && (lun & 0xFFFF) != 0) {
    if (Slot(lun)) return IFD_SUCCESS;
    Log(LogLevel::kError, "reader %s has no slot %lu", name_.c_str(), static_cast<unsigned long>(lun & 0xFFFF));
    return IFD_COMMUNICATION_ERROR;
  }
  if (open_) {
    // One library session per process: one reader per driver.
    Log(LogLevel::kError,
        "cannot open a second reader on %s: this driver serves one reader per pcscd, and %s is open (give each "
        "reader a pcscd of its own)",
        name.c_str(), name_.c_str());
    return IFD_COMMUNICATION_ERROR;
  }
  // Always set, so that an entry of an earlier channel no longer counts.
  if (port != 0 && CV_Set_PortDevice(port, device.c_str()) != 0) {
    Log(LogLevel::kError, "cannot open the reader on %s: the library refuses the device name", name.c_str());
    return IFD_COMMUNICATION_ERROR;
  }
  const int32_t result = CV_Init_Library(port, 0);
  if (result != 0) {
    char diagnostic[1024] = "";
    CV_Get_PortDiagnostic(diagnostic, sizeof diagnostic);
    if (result < 0) {
      Log(LogLevel::kError, "cannot open the reader on %s: %s (%d); %s", name.c_str(), CV_Get_ErrorText(result),
          static_cast<int>(result), diagnostic);
    } else {
      Log(LogLevel::kError, "cannot open the reader on %s: its serial number answer had %d bytes instead of 4; %s",
          name.c_str(), static_cast<int>(result), diagnostic);
      CV_Exit_Library();
    }
    return IFD_COMMUNICATION_ERROR;
  }
  port_ = port;
  device_ = device;
  Attach(lun, name);
  return IFD_SUCCESS;
}

void Reader::Attach(DWORD lun, const std::string& name) {
  open_ = true;
  reader_ = lun >> 16;
  name_ = name;
  line_dead_ = false;
  field_ = Field{};
  modules_.clear();
  uint8_t serial[128];
  uint16_t status = 0;
  serial_.clear();
  if (CV_Get_SysInfo(4, serial, &status) == 4) {
    char text[9];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", serial[0], serial[1], serial[2], serial[3]);
    serial_ = text;
  }
  // The modules: each slot that answers a start with an answer to reset. A
  // failed exchange ends the search (a reader that does not answer it).
  for (uint8_t slot = 0; slot < kModuleSlots; ++slot) {
    uint8_t atr[15];
    status = 0;
    const int32_t result = CV_SAM_Init(slot, 0, atr, &status);
    if (result < 0) {
      Log(LogLevel::kInfo, "%s: no security module search beyond slot %u: %s (%d)", name_.c_str(), slot,
          CV_Get_ErrorText(result), static_cast<int>(result));
      break;
    }
    if (status != CV_SW_OK || result < 2) continue;
    modules_.push_back(Module{slot, false, {}});
    CV_SAM_Exit(slot, &status);
  }
  FieldOff();
  Log(LogLevel::kInfo, "reader %s%s%s open: the field and %zu security module%s", name_.c_str(),
      serial_.empty() ? "" : ", serial ", serial_.c_str(), modules_.size(), modules_.size() == 1 ? "" : "s");
}

RESPONSECODE Reader::CloseChannel(DWORD lun) {
  // The reader closes with its field's slot; the other slots' channels are
  // that same one.
  if (!open_ || (lun >> 16) != reader_ || (lun & 0xFFFF) != 0) return IFD_SUCCESS;
  uint16_t status = 0;
  for (Module& module : modules_) {
    if (module.powered) CV_SAM_Exit(module.slot, &status);
    module.powered = false;
  }
  FieldOff();
  CV_Exit_Library();
  open_ = false;
  Log(LogLevel::kInfo, "reader %s closed", name_.c_str());
  return IFD_SUCCESS;
}

bool Reader::Reopen() {
  CV_Exit_Library();
  if (port_ != 0) CV_Set_PortDevice(port_, device_.c_str());
  const int32_t result = CV_Init_Library(port_, 0);
  if (result != 0) {
    if (result > 0) CV_Exit_Library();
    return false;
  }
  line_dead_ = false;
  Log(LogLevel::kInfo, "reader %s open again", name_.c_str());
  return true;
}

RESPONSECODE Reader::GetCapabilities(DWORD lun, DWORD tag, PDWORD length, PUCHAR value) {
  const auto slot = Slot(lun);
  if (!slot) return IFD_COMMUNICATION_ERROR;
  const Bytes* atr = nullptr;
  bool present = false;
  if (*slot == 0) {
    atr = field_.card ? &field_.card->atr : nullptr;
    present = field_.card.has_value();
  } else {
    atr = &modules_[*slot - 1].atr;
    present = true;
  }
  switch (tag) {
    case TAG_IFD_ATR:
    case SCARD_ATTR_ATR_STRING:
      if (atr == nullptr) return PutBytes(nullptr, 0, length, value);
      return PutBytes(atr->data(), atr->size(), length, value);
    // One reader: the library has one session per process.
    case TAG_IFD_SIMULTANEOUS_ACCESS: return PutByte(1, length, value);
    case TAG_IFD_THREAD_SAFE: return PutByte(0, length, value);
    case TAG_IFD_SLOTS_NUMBER: return PutByte(static_cast<uint8_t>(1 + modules_.size()), length, value);
    // The slots share the one session: one at a time.
    case TAG_IFD_SLOT_THREAD_SAFE: return PutByte(0, length, value);
    case SCARD_ATTR_ICC_PRESENCE: return PutByte(present ? 2 : 0, length, value);
    case SCARD_ATTR_VENDOR_IFD_SERIAL_NO:
      if (serial_.empty()) return IFD_ERROR_TAG;
      return PutBytes(reinterpret_cast<const uint8_t*>(serial_.data()), serial_.size(), length, value);
    default: return IFD_ERROR_TAG;
  }
}

RESPONSECODE Reader::SetCapabilities(DWORD lun, DWORD tag, DWORD /*length*/, PUCHAR /*value*/) {
  if (!Slot(lun)) return IFD_COMMUNICATION_ERROR;
  // Nothing of the reader is set through PC/SC.
  Log(LogLevel::kDebug, "capability 0x%lX cannot be set", static_cast<unsigned long>(tag));
  return IFD_ERROR_TAG;
}

RESPONSECODE Reader::SetProtocolParameters(DWORD lun, DWORD protocol) {
  if (!Slot(lun)) return IFD_COMMUNICATION_ERROR;
  // The reader frames every exchange itself: T=1 for the contactless cards,
  // T=0 for the type BI cards and the modules that announce it.
  if (protocol == SCARD_PROTOCOL_T0 || protocol == SCARD_PROTOCOL_T1) return IFD_SUCCESS;
  return IFD_PROTOCOL_NOT_SUPPORTED;
}

RESPONSECODE Reader::PowerICC(DWORD lun, DWORD action, PUCHAR atr, PDWORD atr_length) {
  // No answer to reset unless a power-up gives one, failures included.
  if (atr_length != nullptr) *atr_length = 0;
  const auto slot = Slot(lun);
  if (!slot) return IFD_COMMUNICATION_ERROR;
  if (*slot == 0) return PowerField(action, atr, atr_length);
  return PowerModule(modules_[*slot - 1], action, atr, atr_length);
}

RESPONSECODE Reader::PowerField(DWORD action, PUCHAR atr, PDWORD atr_length) {
  switch (action) {
    case IFD_POWER_DOWN:
      FieldOff();
      Log(LogLevel::kDebug, "power down: the field is off");
      return IFD_SUCCESS;
    case IFD_RESET:
    case IFD_POWER_UP: {
      if (line_dead_ && !Reopen()) return IFD_COMMUNICATION_ERROR;
      // A reset takes the card out of the field for a moment: it starts
      // afresh, as after a power cycle.
      if (action == IFD_RESET && field_.card) FieldOff();
      std::optional<FieldCard> found;
      field_ = Field{};
      if (!Discover(found)) return IFD_ERROR_POWER_ACTION;
      if (!found) {
        Log(LogLevel::kInfo, "power up: no card in the field");
        return IFD_ERROR_POWER_ACTION;
      }
      field_.card = std::move(found);
      Log(LogLevel::kInfo, "power up: %s, ATR %s", CardKindName(field_.card->kind), Hex(field_.card->atr).c_str());
      if (atr != nullptr && atr_length != nullptr) {
        std::memcpy(atr, field_.card->atr.data(), field_.card->atr.size());
        *atr_length = static_cast<DWORD>(field_.card->atr.size());
      }
      return IFD_SUCCESS;
    }
    default: return IFD_NOT_SUPPORTED;
  }
}

RESPONSECODE Reader::PowerModule(Module& module, DWORD action, PUCHAR atr, PDWORD atr_length) {
  uint16_t status = 0;
  switch (action) {
    case IFD_POWER_DOWN:
      if (module.powered) CV_SAM_Exit(module.slot, &status);
      module.powered = false;
      module.atr.clear();
      return IFD_SUCCESS;
    case IFD_RESET:
    case IFD_POWER_UP: {
      if (line_dead_ && !Reopen()) return IFD_COMMUNICATION_ERROR;
      uint8_t reply[15];
      const int32_t result = CV_SAM_Init(module.slot, 0, reply, &status);
      module.powered = false;
      module.atr.clear();
      if (result < 0) {
        LinkFailed("security module start", result);
        return IFD_COMMUNICATION_ERROR;
      }
      if (status != CV_SW_OK || result < 2) {
        Log(LogLevel::kError, "security module in slot %u does not start: status %04X, %d bytes", module.slot, status,
            static_cast<int>(result));
        return IFD_ERROR_POWER_ACTION;
      }
      module.powered = true;
      module.atr.assign(reply, reply + result);
      Log(LogLevel::kInfo, "security module in slot %u: ATR %s", module.slot, Hex(module.atr).c_str());
      if (atr != nullptr && atr_length != nullptr) {
        std::memcpy(atr, module.atr.data(), module.atr.size());
        *atr_length = static_cast<DWORD>(module.atr.size());
      }
      return IFD_SUCCESS;
    }
    default: return IFD_NOT_SUPPORTED;
  }
}

bool Reader::Discover(std::optional<FieldCard>& found) {
  found.reset();
  uint8_t reply[kDiscoveryLimit];
  uint16_t status = 0;
  const int32_t result =
      CV_SCARD_Discover(0, 0, sizeof kPollList, kPollList, kDiscoveryTime, sizeof reply, reply, &status);
  if (result < 0) {
    LinkFailed("discovery", result);
    return false;
  }
  if (result == 0) return true;
  found = CardFromDiscovery(reply, static_cast<size_t>(result));
  if (!found) {
    Log(LogLevel::kError, "discovery: a reply the driver cannot read (%d bytes, type %u)", static_cast<int>(result),
        reply[0]);
  }
  return true;
}

void Reader::FieldOff() {
  uint16_t status = 0;
  const int32_t result = CV_Set_RFDriver(kFieldOff, &status);
  if (result < 0) LinkFailed("field off", result);
  field_ = Field{};
}

RESPONSECODE Reader::ICCPresence(DWORD lun) {
  const auto slot = Slot(lun);
  if (!slot) return IFD_COMMUNICATION_ERROR;
  // A module is there when the reader found it; whether it starts, its
  // power-up tells.
  if (*slot != 0) return IFD_ICC_PRESENT;
  if (field_.removal_unreported) {
    field_.removal_unreported = false;
    return IFD_ICC_NOT_PRESENT;
  }
  // A discovery would reset a powered card's selection: while a card is
  // powered, its exchanges tell whether it is still there.
  if (field_.card) return IFD_ICC_PRESENT;
  if (line_dead_ && !Reopen()) return IFD_COMMUNICATION_ERROR;
  std::optional<FieldCard> found;
  if (!Discover(found)) return IFD_COMMUNICATION_ERROR;
  return found ? IFD_ICC_PRESENT : IFD_ICC_NOT_PRESENT;
}

Reader::Outcome Reader::Check(int32_t result, uint16_t status, const char* what) {
  if (result < 0) {
    LinkFailed(what, result);
    return Outcome::kFailed;
  }
  if (result == 0 && NoCard(status)) {
    CardGone(what, status);
    return Outcome::kCardGone;
  }
  return Outcome::kAnswered;
}

void Reader::CardGone(const char* what, uint16_t status) {
  Log(LogLevel::kInfo, "%s: the card has left the field (status %04X)", what, status);
  field_ = Field{};
  field_.removal_unreported = true;
}

void Reader::LinkFailed(const char* what, int32_t result) {
  Log(LogLevel::kError, "%s on %s failed: %s (%d)", what, name_.c_str(), CV_Get_ErrorText(result),
      static_cast<int>(result));
  // Nothing is known of the card any more; a line that failed is opened
  // anew before the next exchange.
  if (field_.card) {
    field_ = Field{};
    field_.removal_unreported = true;
  }
  if (result == CV_E_PORT) line_dead_ = true;
}

RESPONSECODE Reader::TransmitToICC(DWORD lun, DWORD protocol, const uint8_t* tx, DWORD tx_length, PUCHAR rx,
                                   PDWORD rx_length) {
  const auto slot = Slot(lun);
  const DWORD capacity = rx_length != nullptr ? *rx_length : 0;
  if (rx_length != nullptr) *rx_length = 0;
  if (!slot || rx == nullptr || rx_length == nullptr) return IFD_COMMUNICATION_ERROR;
  if (tx == nullptr || tx_length == 0) return IFD_COMMUNICATION_ERROR;
  Bytes response;
  Outcome outcome = Outcome::kFailed;
  if (*slot == 0) {
    if (!field_.card) return IFD_ICC_NOT_PRESENT;
    // Class FF is the reader's, whatever the card (PC/SC part 3).
    if (tx[0] == 0xFF) {
      outcome = ReaderCommand(tx, tx_length, response);
    } else if (field_.card->takes_apdus()) {
      outcome = CardCommand(tx, tx_length, response);
    } else {
      // A storage card takes only the reader's commands.
      response = Response(sw::kUnknownClass);
      outcome = Outcome::kAnswered;
    }
  } else {
    Module& module = modules_[*slot - 1];
    if (!module.powered) return IFD_ICC_NOT_PRESENT;
    outcome = ModuleCommand(module, tx, tx_length, response);
  }
  switch (outcome) {
    case Outcome::kCardGone: return IFD_ICC_NOT_PRESENT;
    case Outcome::kFailed: return IFD_COMMUNICATION_ERROR;
    case Outcome::kAnswered: break;
  }
  Log(LogLevel::kDebug, "slot %zu, T=%lu: command %02X %02X, %lu bytes: response %zu bytes, %02X %02X", *slot,
      static_cast<unsigned long>(protocol), tx[0], tx_length > 1 ? tx[1] : 0, static_cast<unsigned long>(tx_length),
      response.size(), response[response.size() - 2], response[response.size() - 1]);
  if (response.size() > capacity) {
    Log(LogLevel::kError, "a response of %zu bytes does not fit the %lu bytes pcscd gives", response.size(),
        static_cast<unsigned long>(capacity));
    return IFD_ERROR_INSUFFICIENT_BUFFER;
  }
  std::memcpy(rx, response.data(), response.size());
  *rx_length = static_cast<DWORD>(response.size());
  return IFD_SUCCESS;
}

Reader::Outcome Reader::CardCommand(const uint8_t* tx, size_t size, Bytes& response) {
  if (size > CV_MAX_DATA) {
    Log(LogLevel::kError, "a command of %zu bytes is longer than the reader takes (%d)", size, CV_MAX_DATA);
    return Outcome::kFailed;
  }
  uint8_t reply[kMaxReply];
  uint16_t status = 0;
  const auto send = field_.card->kind == CardKind::kIso14443A   ? &CV_ISO14443A_Transceive
                    : field_.card->kind == CardKind::kIso14443B ? &CV_ISO14443B_Transceive
                                                                : &CV_ISO14443Bi_Transceive;
  const int32_t result =
      send(0, 0, static_cast<uint32_t>(size), tx, kCardTime, static_cast<uint16_t>(sizeof reply), reply, &status);
  const Outcome outcome = Check(result, status, "card command");
  // The card's status word arrives as the reader's; it ends the response.
  if (outcome == Outcome::kAnswered) response = Response(reply, static_cast<size_t>(result), status);
  return outcome;
}

Reader::Outcome Reader::ModuleCommand(Module& module, const uint8_t* tx, size_t size, Bytes& response) {
  if (size > CV_MAX_DATA) {
    Log(LogLevel::kError, "a command of %zu bytes is longer than the reader takes (%d)", size, CV_MAX_DATA);
    return Outcome::kFailed;
  }
  uint8_t reply[kMaxReply];
  uint16_t status = 0;
  const int32_t result = CV_SAM_Transceive(module.slot, 0, static_cast<uint32_t>(size), tx, kModuleTime,
                                           static_cast<uint16_t>(sizeof reply), reply, &status);
  if (result < 0) {
    LinkFailed("security module command", result);
    module.powered = false;
    return Outcome::kFailed;
  }
  if (result == 0 && NoCard(status)) {
    Log(LogLevel::kInfo, "the security module in slot %u no longer answers (status %04X)", module.slot, status);
    module.powered = false;
    return Outcome::kCardGone;
  }
  response = Response(reply, static_cast<size_t>(result), status);
  return Outcome::kAnswered;
}

RESPONSECODE Reader::Control(DWORD lun, DWORD code, const uint8_t* tx, DWORD tx_length, PUCHAR rx, DWORD rx_length,
                             LPDWORD returned) {
  if (returned != nullptr) *returned = 0;
  if (!Slot(lun) || returned == nullptr) return IFD_COMMUNICATION_ERROR;
  if (code == kGetFeatureRequest) return IFD_SUCCESS;  // no PC/SC part 10 features
  if (code != kEscape) {
    Log(LogLevel::kDebug, "control code 0x%lX is not supported", static_cast<unsigned long>(code));
    return IFD_ERROR_NOT_SUPPORTED;
  }
  // A reader command without a card: loading a key.
  Bytes response;
  if (tx == nullptr || tx_length < 2 || tx[0] != 0xFF || tx[1] != 0x82) {
    response = Response(sw::kNotSupported);
  } else {
    const auto c = ParseCommand(tx, tx_length);
    if (!c) {
      response = Response(sw::kWrongLength);
    } else if (LoadKey(*c, response) == Outcome::kFailed) {
      return IFD_COMMUNICATION_ERROR;
    }
  }
  if (rx == nullptr || response.size() > rx_length) return IFD_ERROR_INSUFFICIENT_BUFFER;
  std::memcpy(rx, response.data(), response.size());
  *returned = static_cast<DWORD>(response.size());
  return IFD_SUCCESS;
}

Reader::Outcome Reader::ReaderCommand(const uint8_t* tx, size_t size, Bytes& response) {
  const auto parsed = ParseCommand(tx, size);
  if (!parsed) {
    response = Response(sw::kWrongLength);
    return Outcome::kAnswered;
  }
  const Command& c = *parsed;
  const CardKind kind = field_.card->kind;
  auto only_for = [&](bool fits) {
    if (!fits) response = Response(sw::kNotSupported);
    return fits;
  };
  switch (c.ins) {
    case 0xCA: return GetData(c, response);
    case 0x82: return LoadKey(c, response);
    case 0x86:
      if (!only_for(kind == CardKind::kMifareClassic)) return Outcome::kAnswered;
      return Authenticate(c, response);
    case 0xB0:
      if (!only_for(kind == CardKind::kMifareClassic)) return Outcome::kAnswered;
      return ReadBlocks(c, response);
    case 0xD6:
      if (!only_for(kind == CardKind::kMifareClassic)) return Outcome::kAnswered;
      return WriteBlocks(c, response);
    case 0x00:
      if (!only_for(kind == CardKind::kFelica)) return Outcome::kAnswered;
      return FelicaCommand(c, response);
    default: response = Response(sw::kUnknownInstruction); return Outcome::kAnswered;
  }
}

Reader::Outcome Reader::GetData(const Command& c, Bytes& response) {
  // P1 00: the card's identifier (type A UID, type B PUPI, FeliCa IDm, ...);
  // P1 01: the historical bytes of its answer to reset.
  if (c.lc != 0) {
    response = Response(sw::kWrongLength);
    return Outcome::kAnswered;
  }
  if (c.p1 > 0x01 || c.p2 != 0x00) {
    response = Response(sw::kNotSupported);
    return Outcome::kAnswered;
  }
  const Bytes data = c.p1 == 0 ? field_.card->uid : HistoricalBytes(field_.card->atr);
  const size_t wanted = c.le.value_or(kLeAll);
  if (wanted != kLeAll && wanted < data.size()) {
    response = Response(static_cast<uint16_t>(sw::kExactLength | data.size()));
  } else {
    response = Response(data.data(), data.size(), wanted != kLeAll && wanted > data.size() ? sw::kEndOfData : sw::kOk);
  }
  return Outcome::kAnswered;
}

Reader::Outcome Reader::LoadKey(const Command& c, Bytes& response) {
  // P1: bit 8 a key of the reader's own, bit 7 secured transmission, bit 6
  // non-volatile memory (the reader's key store keeps what it keeps); P2
  // the key slot; 6 key bytes.
  if ((c.p1 & 0x80) != 0) {
    response = Response(sw::kReaderKey);
  } else if ((c.p1 & 0x40) != 0) {
    response = Response(sw::kSecuredTransmission);
  } else if (c.lc != 6) {
    response = Response(sw::kWrongLength);
  } else if (c.p2 > 31) {
    response = Response(sw::kKeyNumber);
  }
  if (!response.empty()) return Outcome::kAnswered;
  uint16_t status = 0;
  const int32_t result = CV_MFCRYPTO_LoadKey(c.p2, 6, c.data, &status);
  if (result < 0) {
    LinkFailed("key loading", result);
    return Outcome::kFailed;
  }
  Log(LogLevel::kInfo, "key loaded into slot %u: status %04X", c.p2, status);
  response = Response(status == 0x6A86 ? sw::kKeyNumber : MifareWord(status, sw::kFailed));
  return Outcome::kAnswered;
}

Reader::Outcome Reader::SelectMifare(Bytes& response) {
  // Once per activation; a refused authentication halts the card, which
  // then needs the selection again.
  if (field_.mifare_selected) return Outcome::kAnswered;
  const Bytes& uid = field_.card->uid;
  if (uid.size() != 4) {
    response = Response(sw::kNotSupported);
    return Outcome::kAnswered;
  }
  const uint8_t serial[5] = {uid[0], uid[1], uid[2], uid[3], static_cast<uint8_t>(uid[0] ^ uid[1] ^ uid[2] ^ uid[3])};
  uint8_t sak = 0;
  uint16_t status = 0;
  const int32_t result = CV_MFCRYPTO_Select(serial, &sak, &status);
  const Outcome outcome = Check(result, status, "MIFARE Classic selection");
  if (outcome != Outcome::kAnswered) return outcome;
  if (status != CV_SW_NONE) {
    response = Response(MifareWord(status, sw::kFailed));
    return Outcome::kAnswered;
  }
  field_.mifare_selected = true;
  return Outcome::kAnswered;
}

Reader::Outcome Reader::Authenticate(const Command& c, Bytes& response) {
  // Data: version 01, block (2 bytes), key type 60 (A) or 61 (B), key slot.
  if (c.lc != 5) {
    response = Response(sw::kWrongLength);
  } else if (c.data[0] != 0x01) {
    response = Response(sw::kNotSupported);
  } else if (c.data[1] != 0x00) {
    response = Response(sw::kNoSuchBlock);
  } else if (c.data[3] != 0x60 && c.data[3] != 0x61) {
    response = Response(sw::kKeyType);
  } else if (c.data[4] > 31) {
    response = Response(sw::kKeyNumber);  // the key selection has 5 bits for the slot
  }
  if (!response.empty()) return Outcome::kAnswered;
  const Outcome selected = SelectMifare(response);
  if (selected != Outcome::kAnswered || !response.empty()) return selected;
  const uint8_t block = c.data[2];
  const uint8_t key = static_cast<uint8_t>((c.data[3] == 0x61 ? 0x80 : 0x00) | c.data[4]);
  uint16_t status = 0;
  const int32_t result = CV_MFCRYPTO_Authenticate(static_cast<uint16_t>(key << 8 | block), &status);
  const Outcome outcome = Check(result, status, "MIFARE Classic authentication");
  if (outcome != Outcome::kAnswered) return outcome;
  if (status == 0x00C2) field_.mifare_selected = false;
  response = Response(MifareWord(status, sw::kFailed));
  return Outcome::kAnswered;
}

Reader::Outcome Reader::ReadBlocks(const Command& c, Bytes& response) {
  // P1-P2 the block; Le 16 bytes a block (00: one block), at most 15 blocks.
  if (c.lc != 0 || !c.le) {
    response = Response(sw::kWrongLength);
    return Outcome::kAnswered;
  }
  if (c.p1 != 0) {
    response = Response(sw::kNoSuchBlock);
    return Outcome::kAnswered;
  }
  const size_t wanted = *c.le == kLeAll ? 16 : *c.le;
  if (wanted % 16 != 0) {
    response = Response(static_cast<uint16_t>(sw::kExactLength | 0x10));
    return Outcome::kAnswered;
  }
  const size_t blocks = wanted / 16;
  uint8_t reply[256];
  uint16_t status = 0;
  const int32_t result = CV_MFCRYPTO_Read(static_cast<uint16_t>((blocks - 1) << 8 | c.p2), reply, &status);
  const Outcome outcome = Check(result, status, "MIFARE Classic read");
  if (outcome != Outcome::kAnswered) return outcome;
  if (status != CV_SW_NONE) {
    response = Response(MifareWord(status, sw::kNoDiagnosis));
  } else {
    const size_t got = std::min(static_cast<size_t>(result), wanted);
    response = Response(reply, got, got < wanted ? sw::kEndOfData : sw::kOk);
  }
  return Outcome::kAnswered;
}

Reader::Outcome Reader::WriteBlocks(const Command& c, Bytes& response) {
  // P1-P2 the block; 16 data bytes a block, at most 15 blocks.
  if (c.lc == 0 || c.lc % 16 != 0) {
    response = Response(sw::kWrongLength);
    return Outcome::kAnswered;
  }
  if (c.p1 != 0) {
    response = Response(sw::kNoSuchBlock);
    return Outcome::kAnswered;
  }
  const size_t blocks = c.lc / 16;
  uint16_t status = 0;
  const int32_t result = CV_MFCRYPTO_Write(static_cast<uint16_t>((blocks - 1) << 8 | c.p2), c.data, &status);
  const Outcome outcome = Check(result, status, "MIFARE Classic write");
  if (outcome != Outcome::kAnswered) return outcome;
  response = Response(MifareWord(status, sw::kNoDiagnosis));
  return Outcome::kAnswered;
}

Reader::Outcome Reader::FelicaCommand(const Command& c, Bytes& response) {
  // FF 00 00 00 Lc, then the FeliCa command without its length byte:
  // command code, IDm, parameters.
  if (c.p1 != 0 || c.p2 != 0) {
    response = Response(sw::kWrongParameters);
    return Outcome::kAnswered;
  }
  if (c.lc == 0) {
    response = Response(sw::kWrongLength);
    return Outcome::kAnswered;
  }
  const FelicaTiming timing = FelicaTimingOf(c.data[0]);
  uint8_t reply[kMaxReply];
  uint16_t status = 0;
  const int32_t result = CV_ISO14443C_Transceive(0, timing.parameter, static_cast<uint32_t>(c.lc), c.data, timing.time,
                                                 static_cast<uint16_t>(sizeof reply), reply, &status);
  const Outcome outcome = Check(result, status, "FeliCa command");
  if (outcome != Outcome::kAnswered) return outcome;
  // The card's frame (response code, IDm, data) with 90 00; a refusal of
  // the reader's with its own status word.
  response = Response(reply, static_cast<size_t>(result), status == CV_SW_NONE ? sw::kOk : status);
  return Outcome::kAnswered;
}

}  // namespace corvane::pcsc
