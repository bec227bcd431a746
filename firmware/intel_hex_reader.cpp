/*
 * Decodes one Intel HEX token per call into a Record, whose kind stays invalid until the fields it
 * needs pass their length checks. The segment base is kept between calls, so records must be read
 * in file order.
 */
#include "firmware/intel_hex_reader.h"

namespace corvane::firmware {
namespace {

constexpr size_t kDataAt = 9;  // after ':', count, address and type
constexpr uint32_t kData = 0x00;
constexpr uint32_t kEnd = 0x01;
constexpr uint32_t kSegmentAddress = 0x02;

// Count, address, type, data and checksum bytes add up to 0 (mod 256).
Checksum Verify(const HexToken& token, uint8_t count) {
  // A count of 16 gives 9 + 32 + 2 = 43 characters; a shorter token lacks a whole checksum.
  const size_t full = kDataAt + 2 * size_t{count} + 2;
  if (token.length() < full) return Checksum::kMissing;
  if (token.length() > full) return Checksum::kBad;
  return (token.ByteSum(1, full) & 0xFF) == 0 ? Checksum::kGood : Checksum::kBad;
}

}  // namespace

Record IntelHexReader::Read(const HexToken& token) {
  Record record;
  record.syntax = RecordSyntax::kIntelHex;
  record.kind = RecordKind::kInvalid;
  // Must come before the fields below, which are dereferenced without a test.
  record.fault = token.Check(1, kDataAt);
  if (record.fault != RecordFault::kNone) return record;
  const uint8_t count = *token.Byte(1);
  const uint32_t address = *token.Number(3, 4);
  const uint32_t type = *token.Number(7, 2);
  record.type = static_cast<char>('0' + (type & 0x0F));
  // The result is only stored; it changes neither kind nor fault.
  if (verify_checksums_) record.checksum = Verify(token, count);
  switch (type) {
    case kData:
      record.fault = token.CheckLonger(kDataAt + 2 * size_t{count});
      if (record.fault != RecordFault::kNone) return record;
      record.kind = RecordKind::kData;
      record.address = address + segment_base_;
      record.count = count;
      record.data_at = kDataAt;
      return record;
    case kEnd: record.kind = RecordKind::kEnd; return record;
    case kSegmentAddress:
      record.fault = token.CheckLonger(kDataAt + 4);
      if (record.fault != RecordFault::kNone) return record;
      // Set after the length check, so a refused record keeps the former base; 0x1000 gives
      // 0x10000.
      segment_base_ = *token.Number(kDataAt, 4) << 4;
      record.kind = RecordKind::kSegment;
      record.segment_base = segment_base_;
      return record;
    default: record.kind = RecordKind::kSkipped; return record;
  }
}

}  // namespace corvane::firmware
