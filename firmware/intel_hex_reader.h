// Intel HEX records: ":" count(2) address(4) type(2) data checksum(2).
// Type 00 is data at address + segment base, 01 ends the file, 02 sets the
// segment base (its 4-digit value times 16); other types are skipped.
#pragma once

#include "firmware/hex_record.h"

namespace corvane::firmware {

class IntelHexReader final : public RecordReader {
 public:
  RecordSyntax syntax() const override { return RecordSyntax::kIntelHex; }
  bool Claims(const HexToken& token) const override { return token.At(0) == ':'; }
  Record Read(const HexToken& token) override;
  // The segment base applies from its record to the end of one reading.
  void Restart() override { segment_base_ = 0; }

 private:
  uint32_t segment_base_ = 0;
};

}  // namespace corvane::firmware
