// S-records ("S" or "s", then the type digit): S1, S2 and S3 carry data at
// a 16-, 24- or 32-bit address, S9 ends the file; every other type (S0
// headers, S5 counts, S7 and S8 ends) is skipped, so a file needs its S9.
#pragma once

#include "firmware/hex_record.h"

namespace corvane::firmware {

class SRecordReader final : public RecordReader {
 public:
  RecordSyntax syntax() const override { return RecordSyntax::kSRecord; }
  bool Claims(const HexToken& token) const override { return token.At(0) == 'S' || token.At(0) == 's'; }
  Record Read(const HexToken& token) override;
};

}  // namespace corvane::firmware
