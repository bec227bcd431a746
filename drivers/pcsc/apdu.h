// Command APDUs as PC/SC clients send them: the short form taken apart, and
// response APDUs built from data and a status word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace corvane::pcsc {

using Bytes = std::vector<uint8_t>;

// CLA INS P1 P2, then Lc data bytes and Le (1 to 256: 00 stands for 256).
struct Command {
  uint8_t cla = 0, ins = 0, p1 = 0, p2 = 0;
  const uint8_t* data = nullptr;
  size_t lc = 0;
  std::optional<size_t> le;  // absent: no Le byte
};
inline constexpr size_t kLeAll = 256;

// Nothing when the bytes are no short APDU: fewer than 4, an extended
// length, a length byte that does not match the bytes that follow.
std::optional<Command> ParseCommand(const uint8_t* bytes, size_t size);

// Response data followed by the status word.
Bytes Response(const uint8_t* data, size_t size, uint16_t status);
inline Bytes Response(uint16_t status) { return Response(nullptr, 0, status); }

// Status words the driver answers its own commands with (ISO/IEC 7816-4,
// PC/SC part 3).
namespace sw {
inline constexpr uint16_t kOk = 0x9000;
inline constexpr uint16_t kEndOfData = 0x6282;  // fewer bytes than Le
inline constexpr uint16_t kFailed = 0x6300;     // no information given: authentication refused
inline constexpr uint16_t kWrongLength = 0x6700;
inline constexpr uint16_t kIncompatible = 0x6981;          // not a value block
inline constexpr uint16_t kSecurityNotSatisfied = 0x6982;  // no authentication for that block, or no right
inline constexpr uint16_t kReaderKey = 0x6983;             // a key for the reader itself is not supported
inline constexpr uint16_t kKeyNotUsable = 0x6984;          // the key slot is empty
inline constexpr uint16_t kSecuredTransmission = 0x6985;   // keys in secured transmission are not supported
inline constexpr uint16_t kKeyType = 0x6986;               // a key type other than A (60) and B (61)
inline constexpr uint16_t kKeyNumber = 0x6988;             // a key slot the reader does not have
inline constexpr uint16_t kWrongData = 0x6A80;
inline constexpr uint16_t kNotSupported = 0x6A81;  // not for this card, or a P1/P2 the driver does not know
inline constexpr uint16_t kNoSuchBlock = 0x6A82;
inline constexpr uint16_t kWrongParameters = 0x6B00;
inline constexpr uint16_t kExactLength = 0x6C00;  // | the length Le should be
inline constexpr uint16_t kUnknownInstruction = 0x6D00;
inline constexpr uint16_t kUnknownClass = 0x6E00;
inline constexpr uint16_t kNoDiagnosis = 0x6F00;
}  // namespace sw

}  // namespace corvane::pcsc
