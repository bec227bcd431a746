// The two scan threads. Each ends the RF session and then posts exactly one
// result message, so a scan started from the result handler never overlaps
// this thread's reader commands.
#include <cstring>

#include "scan/card_decoders.h"
#include "scan/card_reading.h"
#include "scan/scan_session.h"
#include "scan/scan_settings.h"
#include "scan/text.h"
#include "wce_corvane.h"

namespace corvane::scan {
namespace {

constexpr uint16_t kIso15693Parameter = 4;
constexpr uint16_t kIso15693Time = 2;
constexpr uint16_t kIso15693ReplySize = 512;
constexpr uint8_t kIso15693Blocks = 64;

// ISO/IEC 15693 request flags and the two commands the thread sends: the
// tag is addressed by its UID to select it, then read while selected.
constexpr uint8_t kFlagTwoSubcarriers = 0x01;
constexpr uint8_t kFlagHighDataRate = 0x02;
constexpr uint8_t kFlagSelected = 0x10;
constexpr uint8_t kFlagAddressed = 0x20;
constexpr uint8_t kSelectFlags = kFlagTwoSubcarriers | kFlagHighDataRate | kFlagAddressed;
constexpr uint8_t kReadFlags = kFlagTwoSubcarriers | kFlagHighDataRate | kFlagSelected;
constexpr uint8_t kCommandSelect = 0x25;
constexpr uint8_t kCommandReadSingleBlock = 0x20;
constexpr size_t kUidSize = 8;
// The select is the longest request: flags, command and the UID; a block
// read is flags, command and the block number.
constexpr size_t kRequestSize = 2 + kUidSize;
constexpr size_t kReadRequestSize = 3;

// The inventory reply's first byte: response flags, none set when a tag
// answered; the thread sets the byte to "not set" before the call.
constexpr uint8_t kResponseFlagsNone = 0x00;
constexpr uint8_t kResponseFlagsNotSet = 0xFF;

// Both threads call this on every way out, once the outcome is settled, so the switch-off's own
// result is dropped and can't change what gets posted.
void EndRfSession() {
  uint16_t status = 0;
  (void)CV_Set_RFDriver(CV_RF_OFF, &status);
}

}  // namespace

// Works as a range test because the message constants run from 1040 to 1045 without a gap; a new
// result message has to stay inside that range.
bool IsScanResultMessage(UINT message) { return message >= kMsgCardRead && message <= kMsgIso15693SelectFailed; }

// Polls until one round settles the scan: a negative discover or read result fails it, a no-card
// status ends it, a completed read succeeds. A discover with no bytes, or an IdentifyCard result
// of 0, falls through to the time check and may poll again.
DWORD DiscoveryThread(void* parameter) {
  const auto& context = *static_cast<const ScanThreadContext*>(parameter);
  ScannedCard& card = *context.card;

  Sleep(kWaitBeforeFirstCommandMs);
  // The poll list in its buffer; the discover sends its 18 bytes.
  uint8_t pollList[kPollListBufferSize] = {};
  std::memcpy(pollList, kPollList.data(), kPollList.size());
  const DWORD start = GetTickCount();

  UINT outcome = kMsgNoCard;
  LPARAM value = 0;
  uint16_t status = 0;
  for (;;) {
    status = 0;
    // Wiped each round so that a shorter reply isn't followed by bytes of the previous one.
    std::memset(card.discoverReply, 0, sizeof card.discoverReply);
    const int32_t result = CV_SCARD_Discover(0, 0, kPollList.size(), pollList, kDiscoverTime, sizeof card.discoverReply,
                                             card.discoverReply, &status);
    if (result < 0) {
      outcome = kMsgScanFailed;
      value = result;
      break;
    }
    if (result > 0 && IsNoCardStatus(status)) {
      outcome = kMsgNoCard;
      value = result;
      break;
    }
    if (result > 0) {
      const int32_t read = IdentifyCard(card, result, context.observer);
      if (read == 1) {
        outcome = kMsgCardRead;
        break;
      }
      if (read < 0) {
        outcome = kMsgScanFailed;
        value = read;
        break;
      }
    }
    // Checked after the poll, so even a zero budget gets one discover. The limit is read again
    // each round, so a changed setting reaches a running scan. Unsigned subtraction survives the
    // tick counter's wrap: start 0xFFFFFF00 and now 0x00000100 give 0x200, or 512 ms.
    if (GetTickCount() - start >= CurrentScanSettings().maxScanTimeMs) {
      outcome = kMsgNoCard;
      value = 0;
      break;
    }
  }

  if (outcome == kMsgCardRead) {
    EndRfSession();
    PostMessage(context.window, kMsgCardRead, 0, 0);
  } else {
    Sleep(kWaitBeforeRfEndWithoutCardMs);
    EndRfSession();
    // status comes from the last discover even when IdentifyCard supplied the negative value,
    // since that call hands back no status word of its own.
    PostMessage(context.window, outcome, status, value);
  }
  return 0;
}

// Switch-over, inventory and select each have their own failure message, and a failure skips the
// stages after it. All stages share result, which is posted as lParam, so it must still hold the
// deciding call's value at the end.
DWORD Iso15693Thread(void* parameter) {
  const auto& context = *static_cast<const ScanThreadContext*>(parameter);
  ScannedCard& card = *context.card;

  uint8_t command[kRequestSize] = {};
  uint8_t mask[1] = {};  // mask length 0 bits, no mask bytes
  uint8_t reply[kIso15693ReplySize] = {};
  uint16_t status = 0;
  int32_t result = 0;
  UINT outcome = kMsgCardRead;
  WPARAM wParam = 0;

  Sleep(kWaitBeforeFirstCommandMs);
  result = CV_Set_RFDriver(CV_RF_ISO15693, &status);
  if (result != 0) {
    outcome = kMsgIso15693Off;
    wParam = status;
  } else {
    Sleep(kWaitAfterIso15693SwitchMs);
    status = 0;
    mask[0] = 0;
    std::memset(reply, 0, sizeof reply);
    // In a zeroed buffer, a flags byte left unwritten would pass for "no flags set"; 0xFF makes
    // the check below fail instead.
    reply[0] = kResponseFlagsNotSet;
    result = CV_ISO15693_Inventory(kInventoryParameter, mask, reply, &status);
    if (result < 1 || reply[0] != kResponseFlagsNone) {
      outcome = kMsgIso15693NotFound;
      // Flags 0xFF with status 0x0012 pack to 0x00FF0012, which ScanResultText shows as 0012/FF.
      wParam = static_cast<WPARAM>(status) | (static_cast<WPARAM>(reply[0]) << 16);
    } else {
      const uint8_t dsfid = reply[1];
      AssignText(card.reportText, u" ISO 15693");
      // The UID moves into the card record because reply is reused by the select and serialBytes
      // must stay valid after the thread ends. Byte 0 now holds the DSFID, so cardType() gives no
      // card type code after this scan.
      card.discoverReply[0] = dsfid;
      std::memcpy(&card.discoverReply[1], &reply[2], kUidSize);
      card.serialBytes = &card.discoverReply[1];
      Line<kSerialTextSize> serial;
      serial << u"ISO15693-";
      for (size_t i = 1; i <= kUidSize; ++i) serial.Hex2(card.discoverReply[i]);
      AssignText(card.serialText, serial.view());
      card.serialTextCurrent = true;
      Line<kLineSize> line;
      line << u"\r\n S/N: " << TextOf(card.serialText);
      AppendText(card.reportText, line.view());
      line.Clear();
      line << u"\r\n DFID: ";
      line.Hex2(dsfid);
      AppendText(card.reportText, line.view());

      command[0] = kSelectFlags;
      command[1] = kCommandSelect;
      std::memcpy(&command[2], &card.discoverReply[1], kUidSize);
      status = 0;
      result = CV_ISO15693_Transceive(0, kIso15693Parameter, kRequestSize, command, kIso15693Time, kIso15693ReplySize,
                                      reply, &status);
      // The observer gets the whole 512-byte buffer; a positive result tells how many bytes belong
      // to this reply.
      if (context.observer != nullptr) context.observer->TagSelected(result, status, reply);
      if (result < 1 || status != CV_SW_NONE) {
        outcome = kMsgIso15693SelectFailed;
        wParam = status;
      } else {
        AppendHexDump(card, reply, result, u"Select Rsp", 0);
        for (uint8_t block = 0; block < kIso15693Blocks; ++block) {
          command[0] = kReadFlags;
          command[1] = kCommandReadSingleBlock;
          command[2] = block;
          status = 0;
          result = CV_ISO15693_Transceive(0, kIso15693Parameter, kReadRequestSize, command, kIso15693Time,
                                          kIso15693ReplySize, reply, &status);
          if (context.observer != nullptr) context.observer->BlockRead(block, result, status, reply);
          // The first failed block ends the reading but not the scan: earlier dumps stay in the
          // report and the outcome is still kMsgCardRead. If block 28 is the first to fail, blocks
          // 0 to 27 are dumped and a line for 28 follows.
          if (result < 1 || status != CV_SW_NONE) {
            line.Clear();
            line << u"\r\n Block[";
            line.Unsigned(block) << u"] Not found\r\n   Result=";
            line.Dec(result) << u", Status=";
            line.Hex4(status);
            AppendText(card.reportText, line.view());
            break;
          }
          Line<kLineSize> title;
          title << u"Block[";
          title.Unsigned(block) << u"] ";
          title.Unsigned(static_cast<uint32_t>(result)) << u" bytes";
          AppendHexDump(card, reply, result, title.view(), 0);
        }
        outcome = kMsgCardRead;
        wParam = status;
      }
    }
  }

  EndRfSession();
  PostMessage(context.window, outcome, wParam, result);
  return 0;
}

}  // namespace corvane::scan
