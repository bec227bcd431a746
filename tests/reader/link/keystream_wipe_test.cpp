// What a destroyed cipher or keystream leaves in the memory it gives back:
// the permutation set back to 0..255 and the table zeroed, even where the
// compiler sees that nothing reads those bytes again before the free.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "protocol/link_cipher.h"
#include "tests/reader/link/allocation_counter.h"

namespace corvane::link {
namespace {

using Bytes = std::vector<uint8_t>;
const uint8_t kSerial[4] = {0x12, 0x34, 0x56, 0x78};

Bytes Identity() {
  Bytes b(256);
  for (int u = 0; u < 256; ++u) b[u] = static_cast<uint8_t>(u);
  return b;
}

struct WipeCase {
  const char* name;
  // Makes the object, watches the block that holds the secret, destroys the
  // object, and returns what the block held when it was freed.
  std::function<Bytes()> freed_bytes;
  Bytes expected;
};
// Shown by name when a case fails, instead of as raw bytes.
void PrintTo(const WipeCase& c, std::ostream* os) { *os << c.name; }

Bytes CipherPermutation() {
  auto cipher = std::make_unique<protocol::LinkCipher>();
  cipher->Key(kSerial, 4);
  cipher->NextByte();
  EXPECT_NE(Bytes(cipher->permutation(), cipher->permutation() + 256), Identity());
  test::FreedBytesWatch watch(cipher->permutation(), 0, 256);
  cipher.reset();
  EXPECT_TRUE(watch.freed());
  return watch.bytes();
}

Bytes ReaderTable() {
  auto* table = new protocol::KeystreamTable(kSerial);
  const size_t offset = static_cast<size_t>(table->table() - reinterpret_cast<const uint8_t*>(table));
  test::FreedBytesWatch watch(table, offset, 256);
  delete table;
  EXPECT_TRUE(watch.freed());
  return watch.bytes();
}

Bytes ReaderTablePermutation() {
  auto* table = new protocol::KeystreamTable(kSerial);
  test::FreedBytesWatch watch(table->cipher().permutation(), 0, 256);
  delete table;
  EXPECT_TRUE(watch.freed());
  return watch.bytes();
}

class KeystreamWipe : public ::testing::TestWithParam<WipeCase> {};

TEST_P(KeystreamWipe, NothingOfTheKeyIsLeftInFreedMemory) { EXPECT_EQ(GetParam().freed_bytes(), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Destroyed, KeystreamWipe,
                         ::testing::Values(WipeCase{"cipher_permutation", CipherPermutation, Identity()},
                                           WipeCase{"table_permutation", ReaderTablePermutation, Identity()},
                                           WipeCase{"table_bytes", ReaderTable, Bytes(256, 0)}),
                         [](const ::testing::TestParamInfo<WipeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::link
