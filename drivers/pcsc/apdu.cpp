/*
 * Splits short command APDUs into their fields and joins response data with its status word, high
 * byte first.
 */
#include "drivers/pcsc/apdu.h"

namespace corvane::pcsc {

std::optional<Command> ParseCommand(const uint8_t* bytes, size_t size) {
  if (bytes == nullptr || size < 4) return std::nullopt;
  Command c;
  c.cla = bytes[0];
  c.ins = bytes[1];
  c.p1 = bytes[2];
  c.p2 = bytes[3];
  if (size == 4) return c;
  auto le = [](uint8_t b) { return b == 0 ? kLeAll : size_t{b}; };
  if (size == 5) {
    c.le = le(bytes[4]);
    return c;
  }
  // Lc 00 with more bytes after it starts an extended length.
  const size_t lc = bytes[4];
  // With Lc 03, 8 bytes mean no Le and 9 mean a trailing Le; other sizes are refused.
  if (lc == 0 || (size != 5 + lc && size != 6 + lc)) return std::nullopt;
  // Points into the caller's buffer, which must outlive the Command.
  c.data = bytes + 5;
  c.lc = lc;
  if (size == 6 + lc) c.le = le(bytes[5 + lc]);
  return c;
}

Bytes Response(const uint8_t* data, size_t size, uint16_t status) {
  Bytes out;
  out.reserve(size + 2);
  if (size != 0) out.insert(out.end(), data, data + size);
  out.push_back(static_cast<uint8_t>(status >> 8));
  out.push_back(static_cast<uint8_t>(status));
  return out;
}

}  // namespace corvane::pcsc
