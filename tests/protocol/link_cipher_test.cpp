/*
 * Checks the keystream that scrambles the link, from the byte generator up to one whole exchange.
 * A LinkCipher is keyed first and then yields a byte per NextByte; a KeystreamTable holds 256 of
 * those bytes and gives them out from a position that moves on with each take. Reader tables are
 * keyed with the four serial bytes, host tables with the clock's seconds as hex text, and host
 * tables leave out 0x02 and 0x15. A LinkContext holds one table of either kind and renews them
 * separately.
 */
#include "protocol/link_cipher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/wince/fake/fake_wince.h"
#include "reader/link/host_clock.h"
#include "testing/far_end.h"

namespace corvane::link {
namespace {

using Bytes = std::vector<uint8_t>;

// Returns a copy, so a slice can still be compared after its table has been renewed. The range
// from + count must stay within the table's 256 bytes.
Bytes Slice(const uint8_t* table, int from, int count) { return Bytes(table + from, table + from + count); }

// The two ends are enough to catch a slip in between: the bytes are drawn in sequence, so one
// drawn too many or too few shifts the tail.
struct TableVector {
  Bytes serial;
  Bytes head;  // table[0..15]
  Bytes tail;  // table[248..255]
};

TEST(LinkCipher, ReaderTablesMatchKnownAnswers) {
  const TableVector vectors[] = {
      {{0x12, 0x34, 0x56, 0x78},
       {0xe4, 0x98, 0xae, 0x50, 0x71, 0x8a, 0xdf, 0xd8, 0x4c, 0xcf, 0x15, 0x70, 0x3b, 0x18, 0xb6, 0x6d},
       {0x9b, 0x0c, 0xe9, 0x7a, 0x9a, 0x9b, 0xcd, 0xf5}},
      {{0x00, 0x00, 0x00, 0x00},
       {0x5b, 0xea, 0x5f, 0x5a, 0xed, 0x24, 0xa3, 0x2f, 0x24, 0x18, 0x22, 0x38, 0x84, 0x72, 0x62, 0xa0},
       {0xa3, 0xf6, 0x17, 0xe5, 0x56, 0x59, 0x59, 0x9e}},
      {{0xde, 0xad, 0xbe, 0xef},
       {0x8f, 0x05, 0x28, 0x34, 0x07, 0x52, 0xdd, 0xce, 0x49, 0xd4, 0xc6, 0x6d, 0x85, 0x3a, 0xb0, 0x41},
       {0x59, 0xcf, 0x4b, 0xfb, 0x25, 0x4b, 0x25, 0x5f}},
  };
  for (const auto& v : vectors) {
    protocol::KeystreamTable table(v.serial.data());
    EXPECT_EQ(Slice(table.table(), 0, 16), v.head);
    EXPECT_EQ(Slice(table.table(), 248, 8), v.tail);
    // A new table starts at position 0, although filling it took 256 draws from the generator.
    EXPECT_EQ(table.position(), 0);
  }
}

TEST(LinkCipher, HostTablesMatchKnownAnswersAndSkipTwoAndTwentyOne) {
  struct HostVector {
    uint64_t seconds;
    const char* key;
    Bytes head;
    Bytes tail;
  };
  const HostVector vectors[] = {
      {0x676a1b2c,
       "676a1b2c",
       {0x4a, 0xc2, 0x18, 0x4c, 0xc8, 0x3f, 0x11, 0x89, 0x21, 0x50, 0xe3, 0x7f, 0x29, 0x8e, 0xfd, 0x19},
       {0xe2, 0xcf, 0x31, 0x9b, 0x1c, 0x69, 0xc8, 0x07}},
      {0x10000000,
       "10000000",
       {0xbd, 0x21, 0x27, 0x50, 0x04, 0xae, 0xdd, 0xe3, 0xcc, 0x18, 0xbf, 0x0c, 0x95, 0x5a, 0x08, 0x8e},
       {0xe8, 0xe8, 0x32, 0xd3, 0xb3, 0xe3, 0x37, 0x4e}},
      {0x7fffffff,
       "7fffffff",
       {0x6e, 0x41, 0x6d, 0xe5, 0xe1, 0xda, 0x73, 0x83, 0x16, 0x9d, 0xa5, 0xb0, 0x47, 0x00, 0x64, 0xa1},
       {0xae, 0xde, 0x20, 0xdf, 0x9d, 0xc4, 0x0a, 0x78}},
  };
  for (const auto& v : vectors) {
    // Room for eight hex digits and the terminating zero.
    char text[9];
    protocol::KeystreamTable::HostKeyText(v.seconds, text);
    EXPECT_STREQ(text, v.key);
    protocol::KeystreamTable table(protocol::KeystreamTable::HostSeconds{v.seconds});
    EXPECT_EQ(Slice(table.table(), 0, 16), v.head);
    EXPECT_EQ(Slice(table.table(), 248, 8), v.tail);
    // Counted over all 256 bytes, since the head and tail vectors say nothing of the 240 between
    // them.
    EXPECT_EQ(std::count(table.table(), table.table() + 256, 0x02), 0);
    EXPECT_EQ(std::count(table.table(), table.table() + 256, 0x15), 0);
  }
}

// Rebuilds a host table by hand from the bare generator, which shows that the two values are
// dropped and not replaced: the bytes after a dropped one move up.
TEST(LinkCipher, HostTableIsTheGeneratorWithTwoAndTwentyOneDropped) {
  const char* key = "676a1b2c";
  protocol::LinkCipher cipher;
  cipher.Key(reinterpret_cast<const uint8_t*>(key), 8);
  Bytes expected;
  int dropped = 0;
  // Runs until 256 bytes are kept, so the generator is stepped 256 times plus once for each
  // dropped byte.
  while (expected.size() < 256) {
    uint8_t b = cipher.NextByte();
    if (b == 0x02 || b == 0x15) {
      ++dropped;
      continue;
    }
    expected.push_back(b);
  }
  protocol::KeystreamTable table(protocol::KeystreamTable::HostSeconds{0x676a1b2c});
  EXPECT_EQ(Slice(table.table(), 0, 256), expected);
  EXPECT_GT(dropped, 0) << "this key should exercise the skip";
}

TEST(LinkCipher, ReaderTableKeepsTwoAndTwentyOne) {
  // Serial 12 34 56 78 yields 0x15 at table[10].
  const uint8_t serial[4] = {0x12, 0x34, 0x56, 0x78};
  protocol::KeystreamTable table(serial);
  EXPECT_EQ(table.table()[10], 0x15);
}

// Keying sets i to the sum of the first half of the key and j to the sum of the second half, both
// modulo 256, and the mark m to i. For 12 34 56 78, i = 0x12 + 0x34 = 0x46 and j = 0x56 + 0x78 =
// 0xCE. A one-byte key has an empty first half, so i stays 0 and j takes the byte.
TEST(LinkCipher, KeyingSumsAndMark) {
  struct Case {
    Bytes key;
    uint8_t i;
    uint8_t j;
  };
  const Case cases[] = {
      {{0x12, 0x34, 0x56, 0x78}, 0x46, 0xCE},
      {{0xFF, 0xFF, 0xFF, 0xFF}, 0xFE, 0xFE},
      {{1, 2, 3, 4, 5, 6, 7, 8}, 10, 26},
      {{0x80, 0x80, 0x80, 0x80, 0x01, 0x01, 0x01, 0x01}, 0x00, 0x04},
      {{0x37}, 0x00, 0x37},
  };
  for (const auto& c : cases) {
    protocol::LinkCipher cipher;
    cipher.Key(c.key.data(), c.key.size());
    EXPECT_EQ(cipher.i(), c.i);
    EXPECT_EQ(cipher.m(), c.i);
    EXPECT_EQ(cipher.j(), c.j);
    EXPECT_EQ(cipher.size(), 256u);
    // Sorted, a permutation of the byte values reads 0 to 255; a value lost or doubled by the
    // keying swaps would break the run.
    Bytes s(cipher.permutation(), cipher.permutation() + 256);
    std::sort(s.begin(), s.end());
    for (int u = 0; u < 256; ++u) ASSERT_EQ(s[u], u) << "keying must keep a permutation";
  }
}

// The key 0x37 gives a mark of 0, so i meets the mark when it wraps from 255 to 0. On that step j
// goes down by two instead of one. The 600 steps include two such wraps, at steps 255 and 511.
TEST(LinkCipher, MarkZeroMakesJStepByTwoWhenIWrapsToZero) {
  const uint8_t key[1] = {0x37};
  protocol::LinkCipher cipher;
  cipher.Key(key, 1);
  for (int step = 0; step < 600; ++step) {
    uint8_t i = cipher.i();
    uint8_t j = cipher.j();
    cipher.NextByte();
    uint8_t expected = static_cast<uint8_t>(j - (i == 255 ? 2 : 1));
    ASSERT_EQ(cipher.j(), expected) << "step " << step;
    ASSERT_EQ(cipher.i(), static_cast<uint8_t>(i + 1));
  }
}

TEST(KeystreamTable, TakeWrapsAndTakeXorTwiceRestores) {
  const uint8_t serial[4] = {0xde, 0xad, 0xbe, 0xef};
  protocol::KeystreamTable table(serial);
  table.SetPosition(255);
  EXPECT_EQ(table.Take(), table.table()[255]);
  EXPECT_EQ(table.position(), 0);
  for (int p : {0, 17, 254, 255}) {
    for (int x : {0x00, 0x5A, 0xFF}) {
      // Both passes must start at the same position, because TakeXor moves on by one and the next
      // table byte would not undo the first.
      table.SetPosition(static_cast<uint8_t>(p));
      uint8_t once = table.TakeXor(static_cast<uint8_t>(x));
      table.SetPosition(static_cast<uint8_t>(p));
      EXPECT_EQ(table.TakeXor(once), x);
    }
  }
}

TEST(KeystreamTable, HostTableFollowsTheSystemClock) {
  corvane::wince::FakeWince fake;
  // The third field is the day of the week, so this is 24 December 2024, 08:30:12.
  fake.system_time = SYSTEMTIME{2024, 12, 2, 24, 8, 30, 12, 0};
  protocol::LinkContext context;
  auto host_table = [&context] {
    protocol::KeystreamTable* t = context.RenewKeystream(protocol::KeystreamKind::kHost, nullptr, {HostClockSeconds()});
    return t == nullptr ? Bytes() : Slice(t->table(), 0, 256);
  };
  const Bytes a = host_table();
  const Bytes b = host_table();
  EXPECT_EQ(a, b) << "same second, same table";
  fake.system_time.wSecond = 13;
  EXPECT_NE(a, host_table());
  fake.system_time.wYear = 1850;
  // A clock set to 1850 must yield 0, not a negative count wrapped into a huge unsigned one.
  EXPECT_EQ(HostClockSeconds(), 0u);
  protocol::KeystreamTable early({HostClockSeconds()});  // short key text "0": still a full table
  EXPECT_EQ(std::count(early.table(), early.table() + 256, 0x02), 0);
}

TEST(KeystreamTable, ShortKeyTextUsesTheWholeText) {
  char text[9];
  EXPECT_EQ(protocol::KeystreamTable::HostKeyText(0xabc, text), 3u);
  EXPECT_STREQ(text, "abc");
  // Ten hex digits do not fit the key, so the low eight are kept and the leading "12" is dropped.
  EXPECT_EQ(protocol::KeystreamTable::HostKeyText(0x1234567890ull, text), 8u);
  EXPECT_STREQ(text, "34567890");
  protocol::LinkCipher cipher;
  cipher.Key(reinterpret_cast<const uint8_t*>("abc"), 3);
  protocol::KeystreamTable table(protocol::KeystreamTable::HostSeconds{0xabc});
  uint8_t first = cipher.NextByte();
  while (first == 0x02 || first == 0x15) first = cipher.NextByte();
  EXPECT_EQ(table.table()[0], first);
}

TEST(LinkContext, RenewsOneKindAndLeavesTheOther) {
  corvane::wince::FakeWince fake;
  protocol::LinkContext context;
  EXPECT_EQ(context.host(), nullptr);
  EXPECT_EQ(context.reader(), nullptr);
  const uint8_t serial[4] = {1, 2, 3, 4};
  protocol::KeystreamTable* reader = context.RenewKeystream(protocol::KeystreamKind::kReader, serial);
  ASSERT_NE(reader, nullptr);
  protocol::KeystreamTable* host = context.RenewKeystream(protocol::KeystreamKind::kHost, nullptr, {0x676a1b2c});
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(context.reader(), reader);
  const uint8_t other[4] = {5, 6, 7, 8};
  // From here on reader2 stands for the reader table; the earlier pointer belongs to the table
  // this call renews.
  protocol::KeystreamTable* reader2 = context.RenewKeystream(protocol::KeystreamKind::kReader, other);
  EXPECT_EQ(context.host(), host);
  protocol::KeystreamTable same(other);
  EXPECT_EQ(Slice(reader2->table(), 0, 256), Slice(same.table(), 0, 256));
}

TEST(LinkContext, FailedCreationLeavesTheSlotEmpty) {
  protocol::LinkContext context;
  const uint8_t serial[4] = {1, 2, 3, 4};
  ASSERT_NE(context.RenewKeystream(protocol::KeystreamKind::kReader, serial), nullptr);
  // Set after the first renewal has succeeded, so that the slot is full when creation fails: the
  // old table must go too, rather than stay in use under a stale key.
  protocol::hooks::FailNextTableCreation();
  EXPECT_EQ(context.RenewKeystream(protocol::KeystreamKind::kReader, serial), nullptr);
  EXPECT_EQ(context.reader(), nullptr);
}

TEST(LinkCipher, WipeRestoresTheIdentityPermutation) {
  const uint8_t serial[4] = {9, 8, 7, 6};
  protocol::LinkCipher cipher;
  cipher.Key(serial, 4);
  // One draw moves the state on from keying, so Wipe has to clear a generator already in use.
  cipher.NextByte();
  cipher.Wipe();
  EXPECT_EQ(cipher.i(), 0);
  EXPECT_EQ(cipher.j(), 0);
  EXPECT_EQ(cipher.t(), 0);
  for (int u = 0; u < 256; ++u) ASSERT_EQ(cipher.permutation()[u], u);
}

TEST(LinkCipher, KnownScrambledExchange) {
  // RF driver request, parameter 31, lead byte 0x40, reader serial 12 34 56 78.
  const uint8_t serial[4] = {0x12, 0x34, 0x56, 0x78};
  protocol::KeystreamTable table(serial);
  Bytes request = {0x40, 0x00, 0x0f, 0x00, 0x1f, 0x00, 0x00, 0x00, 0x10, 0x03};
  table.SetPosition(0x40);
  // The lead byte stays in clear, as it gives the starting position. The nine bytes after it use
  // table[0x40] to table[0x48]; the first of them is 0x00, so its result 0xff is table[0x40]
  // itself.
  for (size_t k = 1; k < request.size(); ++k) request[k] = table.TakeXor(request[k]);
  EXPECT_EQ(request, (Bytes{0x40, 0xff, 0x11, 0xd3, 0x42, 0x36, 0xf2, 0x5f, 0x3d, 0xc3}));
  Bytes answer = {0x00, 0x00, 0x00, 0x90, 0x00, 0x00, 0x00, 0x00, 0x90, 0x03};
  // The answer goes on at 0x49, where the request stopped, with no new SetPosition, and its first
  // byte is scrambled as well.
  for (auto& b : answer) b = table.TakeXor(b);
  EXPECT_EQ(answer, (Bytes{0xc7, 0x4c, 0xb5, 0x21, 0xdb, 0xdc, 0x21, 0x27, 0xfa, 0xf3}));
}

}  // namespace
}  // namespace corvane::link
