// The reader's firmware loader: it takes the image part in numbered blocks
// (command 0, control 0, the block number in the frame's sequence byte),
// checks the closing record (control 1) against the CRC of what it got, and
// afterwards reports the new firmware in its selector-128 answer. Also the
// reader models a scenario can name, one for each kind of reader the host's
// loader tells apart.
#pragma once

#include <cstdint>
#include <string>

#include "sim/reader/frame.h"
#include "sim/scenario/scenario.h"

namespace corvane::sim {

namespace loader_status {
inline constexpr uint16_t kAccepted = 0x0000;
inline constexpr uint16_t kCrcMismatch = 0x00F4;
inline constexpr uint16_t kOutOfOrder = 0x00F1;
inline constexpr uint16_t kWrongLength = 0x6700;
}  // namespace loader_status

class FirmwareLoader {
 public:
  // A firmware block or the closing record. A block overwrites the code,
  // so the firmware is invalid from the first one on; a complete load makes
  // it valid again and updates the identity's firmware answer.
  Answer Handle(const Request& request, ReaderIdentity& identity);
  // A new load begins: on system mode 3, and when the host asks for the
  // reader's identity (every load starts with that).
  void Prepare();

  size_t received() const { return image_.size(); }

 private:
  Answer Close(const Request& request, ReaderIdentity& identity);
  Answer Check(const Request& request, ReaderIdentity& identity) const;

  bool loading_ = false;  // a block 0 has come since the last close
  bool broken_ = false;   // a block was refused: the load cannot close
  uint8_t expected_ = 0;  // the next block's sequence byte
  uint32_t blocks_ = 0;   // blocks taken in this load
  Bytes image_;           // what the blocks carried
};

// Selector 8's last byte: bit 0 set while the firmware is invalid.
inline constexpr uint8_t kLayoutFirmwareInvalid = 0x01;

// The selector-128 and selector-8 answers as the reader gives them now:
// while its firmware is invalid, the firmware identity erased (every byte
// of the 16-byte form from 7 on, of the older text form from 4 on, 0xFF) and
// the invalid bit set in selector 8.
AnswerData FirmwareAnswer(const ReaderIdentity& identity);
AnswerData LayoutAnswer(const ReaderIdentity& identity);

// Sets the selector 0 and 8 answers of a reader model ("tg-9", "zb-7jk",
// "kv-610", ...): false for an unknown name.
bool ApplyReaderModel(const std::string& name, ReaderIdentity& identity);
// The model names, for messages.
std::string ReaderModelNames();

// The reader's own CRC of its firmware (reflected 0x8408 from 0xCAFE).
uint16_t LoaderCrc16(const uint8_t* data, size_t length);

}  // namespace corvane::sim
