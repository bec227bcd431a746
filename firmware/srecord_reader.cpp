#include "firmware/srecord_reader.h"

namespace corvane::firmware {
namespace {

constexpr size_t kCountAt = 2;
constexpr size_t kAddressAt = 4;

// The count byte covers address, data and checksum; the checksum is the
// ones' complement of the sum of count, address and data bytes.
Checksum Verify(const HexToken& token) {
  const auto count = token.Byte(kCountAt);
  if (!count) return Checksum::kMissing;
  const size_t full = kAddressAt + 2 * size_t{*count};
  if (*count == 0 || token.length() < full) return Checksum::kMissing;
  if (token.length() > full) return Checksum::kBad;
  const uint32_t sum = token.ByteSum(kCountAt, full - 2);
  return static_cast<uint8_t>(~sum) == *token.Byte(full - 2) ? Checksum::kGood : Checksum::kBad;
}

}  // namespace

Record SRecordReader::Read(const HexToken& token) {
  Record record;
  record.syntax = RecordSyntax::kSRecord;
  record.type = token.At(1);
  size_t address_digits = 0;
  switch (record.type) {
    case '1': address_digits = 4; break;
    case '2': address_digits = 6; break;
    case '3': address_digits = 8; break;
    case '9':
      // Nothing of it is used, but it is read: the common checks apply.
      record.fault = token.Check(kCountAt, kCountAt);
      record.kind = record.fault == RecordFault::kNone ? RecordKind::kEnd : RecordKind::kInvalid;
      if (verify_checksums_) record.checksum = Verify(token);
      return record;
    default:
      // Headers and the other types are skipped whatever their length.
      return record;
  }
  record.kind = RecordKind::kInvalid;
  const size_t data_at = kAddressAt + address_digits;
  record.fault = token.Check(kCountAt, data_at);
  if (record.fault != RecordFault::kNone) return record;
  // The count includes the address bytes and the checksum byte.
  const auto count = static_cast<uint8_t>(*token.Byte(kCountAt) - address_digits / 2 - 1);
  record.fault = token.CheckLonger(data_at + 2 * size_t{count});
  if (record.fault != RecordFault::kNone) return record;
  record.kind = RecordKind::kData;
  record.address = *token.Number(kAddressAt, address_digits);
  record.count = count;
  record.data_at = data_at;
  if (verify_checksums_) record.checksum = Verify(token);
  return record;
}

}  // namespace corvane::firmware
