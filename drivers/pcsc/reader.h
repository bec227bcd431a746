// The reader behind pcscd: one library session on the port that DEVICENAME
// (or CHANNELID) names, its contactless field as slot 0 and its security
// modules as the slots after it, and what each IFD handler call does with
// them. The library keeps one session per process, so the driver serves one
// reader; the exports serialise every call.
#pragma once

#include "drivers/pcsc/ifd_api.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "drivers/pcsc/apdu.h"
#include "drivers/pcsc/atr.h"

namespace corvane::pcsc {

// The slots of the control byte a security module may sit in.
inline constexpr uint8_t kModuleSlots = 15;

// PC/SC part 10's feature request and the escape of CCID readers: a reader
// command (FF 82, loading a key) without a card.
inline constexpr DWORD kGetFeatureRequest = 0x42000000 + 3400;
inline constexpr DWORD kEscape = 0x42000000 + 3500;

class Reader {
 public:
  RESPONSECODE CreateChannelByName(DWORD lun, const char* device);
  RESPONSECODE CreateChannel(DWORD lun, DWORD channel);
  RESPONSECODE CloseChannel(DWORD lun);
  RESPONSECODE GetCapabilities(DWORD lun, DWORD tag, PDWORD length, PUCHAR value);
  RESPONSECODE SetCapabilities(DWORD lun, DWORD tag, DWORD length, PUCHAR value);
  RESPONSECODE SetProtocolParameters(DWORD lun, DWORD protocol);
  RESPONSECODE PowerICC(DWORD lun, DWORD action, PUCHAR atr, PDWORD atr_length);
  RESPONSECODE TransmitToICC(DWORD lun, DWORD protocol, const uint8_t* tx, DWORD tx_length, PUCHAR rx,
                             PDWORD rx_length);
  RESPONSECODE ICCPresence(DWORD lun);
  RESPONSECODE Control(DWORD lun, DWORD code, const uint8_t* tx, DWORD tx_length, PUCHAR rx, DWORD rx_length,
                       LPDWORD returned);

  // Takes the reader for lun once its library session is open: finds the
  // security modules and the reader's serial number. The channel calls use
  // it; a fuzz target without a line calls it itself.
  void Attach(DWORD lun, const std::string& name);
  bool open() const { return open_; }

 private:
  // What an exchange with a card or module came to.
  enum class Outcome { kAnswered, kCardGone, kFailed };
  struct Field {
    std::optional<FieldCard> card;    // the powered card
    bool mifare_selected = false;     // CV_MFCRYPTO_Select done since its activation
    bool removal_unreported = false;  // an exchange found it gone; presence has yet to say so
  };
  struct Module {
    uint8_t slot = 0;  // of the control byte
    bool powered = false;
    Bytes atr;
  };

  RESPONSECODE Open(DWORD lun, const std::string& name, int32_t port, const std::string& device);
  // The slot's index: 0 the field, 1.. the modules; none for another reader.
  std::optional<size_t> Slot(DWORD lun) const;
  bool Reopen();

  RESPONSECODE PowerField(DWORD action, PUCHAR atr, PDWORD atr_length);
  RESPONSECODE PowerModule(Module& module, DWORD action, PUCHAR atr, PDWORD atr_length);
  // A discovery: the card it found, none, or (false) the exchange failed.
  bool Discover(std::optional<FieldCard>& found);
  void FieldOff();

  Outcome Check(int32_t result, uint16_t status, const char* what);
  void CardGone(const char* what, uint16_t status);
  void LinkFailed(const char* what, int32_t result);

  // A command APDU for the powered card: its response APDU, or why none.
  Outcome CardCommand(const uint8_t* tx, size_t size, Bytes& response);
  Outcome ModuleCommand(Module& module, const uint8_t* tx, size_t size, Bytes& response);
  // The reader's own commands, class FF.
  Outcome ReaderCommand(const uint8_t* tx, size_t size, Bytes& response);
  Outcome GetData(const Command& c, Bytes& response);
  Outcome LoadKey(const Command& c, Bytes& response);
  Outcome Authenticate(const Command& c, Bytes& response);
  Outcome ReadBlocks(const Command& c, Bytes& response);
  Outcome WriteBlocks(const Command& c, Bytes& response);
  Outcome FelicaCommand(const Command& c, Bytes& response);
  Outcome SelectMifare(Bytes& response);

  bool open_ = false;
  DWORD reader_ = 0;  // the high word of the Lun
  std::string name_;  // DEVICENAME, or the channel's port number, for messages
  int32_t port_ = 0;
  std::string device_;  // the device entry of port_, "" none
  bool line_dead_ = false;
  std::string serial_;  // the reader's serial number as hex text
  Field field_;
  std::vector<Module> modules_;
};

// The one reader of this driver.
Reader& TheReader();

}  // namespace corvane::pcsc
