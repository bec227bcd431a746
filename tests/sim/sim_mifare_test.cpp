// The simulated reader's MIFARE Classic cards: selection, keys, authentication,
// blocks, value operations and the access conditions of the sector trailers,
// command by command; and what a scenario may say about them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <string>

#include "sim/reader/device.h"
#include "sim/reader/reader_model.h"
#include "sim/scenario/scenario.h"
#include "testing/host_side.h"
#include "tests/sim/model_test_support.h"

namespace corvane::sim {
namespace {

namespace ms = mifare_status;

constexpr uint8_t kInit = 96, kSelect = 98, kAuth = 99, kRead = 100, kWrite = 101, kIncrement = 102, kDecrement = 103,
                  kRestore = 104, kTransfer = 105, kLoadKey = 106;
// The parameter of kAuth has the key selection in its high byte and the block in its low byte. The
// low five bits of the selection are the slot, so kKeyB | 0x020B means key B from slot 2 for block
// 11.
constexpr uint16_t kKeyB = 0x8000;  // key selection bit 7: key B

// The UID and a fifth byte, the exclusive or of the other four: 04 ^ A2 ^ 3B ^ 91 = 0C. Selection
// is refused when it does not fit.
const Bytes kSerial1K = {0x04, 0xA2, 0x3B, 0x91, 0x0C};
const Bytes kSerial4K = {0x5A, 0x11, 0x22, 0x33, 0x5A};

Bytes Block(uint8_t fill) { return Bytes(16, fill); }
// Lowest byte first, the order of values on a MIFARE Classic card: 100 becomes 64 00 00 00.
Bytes Le(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}
// The value, its complement and the value again, then the address byte and its complement twice.
// For 100 at address 5 that is 64 00 00 00, 9B FF FF FF, 64 00 00 00, 05 FA 05 FA. A negative
// value is passed as its 32-bit two's complement.
Bytes ValueBlock(uint32_t v, uint8_t address) {
  Bytes b = Le(v);
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(~b[i]));
  for (int i = 0; i < 4; ++i) b.push_back(b[i]);
  b.insert(b.end(), {address, static_cast<uint8_t>(~address), address, static_cast<uint8_t>(~address)});
  return b;
}

// A 1K card with transport trailers, one keyed sector and a value block; a 4K
// card; keys in slots 0 (transport key), 1 and 2.
const char* kScenario = R"({
  "reader": {"mifare_keys": {"0": "FF FF FF FF FF FF", "1": "A0 A1 A2 A3 A4 A5", "2": "B0 B1 B2 B3 B4 B5"}},
  "cards": [
    {"name": "classic1k", "technology": "iso14443a", "uid": "04 A2 3B 91",
     "mifare_classic": {"blocks": {"1": "00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF"},
                        "values": {"5": 100, "6": -1},
                        "sectors": {"2": {"key_a": "A0 A1 A2 A3 A4 A5", "key_b": "B0 B1 B2 B3 B4 B5",
                                          "access": [0, 0, 0, 3]}}}},
    {"name": "classic4k", "technology": "iso14443a", "uid": "5A 11 22 33", "present": false,
     "mifare_classic": {"size": "4k", "values": {"200": 7}}},
    {"name": "plain", "technology": "iso14443a", "uid": "01 02 03 04", "present": false}
  ]})";

class MifareModelTest : public ModelTest {
 protected:
  void SetUp() override { Load(kScenario); }

  // Selects the 1K card and authenticates the block's sector.
  void Open(uint16_t key_and_block, const Bytes& serial = kSerial1K) {
    // ASSERT needs a function returning void and leaves only this one. After a failure here the
    // calling test goes on, and its later checks fail as well.
    ASSERT_EQ(Do(kSelect, 0, serial).status, ms::kOk);
    ASSERT_EQ(Do(kAuth, key_and_block).status, ms::kOk);
  }
};

TEST_F(MifareModelTest, SelectionBySerialAnswersTheSak) {
  Answer a = Do(kSelect, 0, kSerial1K);
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.data, Bytes{0x08});
  field_->Place(1, 0);
  a = Do(kSelect, 0, kSerial4K);
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.data, Bytes{0x18});

  field_->Place(2, 0);
  // The check byte is right (01 ^ 02 ^ 03 ^ 04 = 04), so the refusal is about the kind of card.
  EXPECT_EQ(Do(kSelect, 0, {0x01, 0x02, 0x03, 0x04, 0x04}).status, ms::kNoCard);  // not a MIFARE Classic card
  EXPECT_EQ(Do(kSelect, 0, {0x04, 0xA2, 0x3B, 0x91, 0x0D}).status, ms::kNoCard);  // wrong check byte
  EXPECT_EQ(Do(kSelect, 0, {0x04, 0xA2, 0x3B, 0x91}).status, ms::kWrongLength);
  // Block commands need a selected card.
  EXPECT_EQ(Do(kAuth, 0x0003).status, ms::kNotAuthenticated);
}

TEST_F(MifareModelTest, AuthenticationComparesTheSlotsKeyWithTheSectors) {
  ASSERT_EQ(Do(kSelect, 0, kSerial1K).status, 0);
  EXPECT_EQ(Do(kAuth, 0x0003).status, ms::kOk);          // slot 0, key A, sector 0
  EXPECT_EQ(Do(kAuth, kKeyB | 0x0007).status, ms::kOk);  // slot 0, key B, sector 1
  EXPECT_EQ(Do(kAuth, 0x0109).status, ms::kOk);          // slot 1 (A0..A5), key A, sector 2
  EXPECT_EQ(Do(kAuth, kKeyB | 0x020B).status, ms::kOk);  // slot 2 (B0..B5), key B, sector 2
  // The scenario fills slots 0 to 2 only. This and the next two refusals concern the command, not
  // the key, and leave the card selected: the wrong key below still gets as far as a failed
  // authentication.
  EXPECT_EQ(Do(kAuth, 0x0500).status, ms::kKeySlotEmpty);
  EXPECT_EQ(Do(kAuth, 0x2000).status, ms::kWrongParameter);  // selection bits 5-6
  EXPECT_EQ(Do(kAuth, 0x0040).status, ms::kWrongParameter);  // block 64 is not on a 1K card

  // A wrong key halts the card: nothing answers until it is selected again.
  EXPECT_EQ(Do(kAuth, 0x0009).status, ms::kAuthenticationFailed);  // transport key on sector 2
  EXPECT_EQ(Do(kRead, 0x0008).status, ms::kNotAuthenticated);
  // The right key for sector 2 does not help either, since a halted card has to be selected first.
  EXPECT_EQ(Do(kAuth, 0x0109).status, ms::kNotAuthenticated);
  Open(0x0109);
  EXPECT_EQ(Do(kRead, 0x0008).status, ms::kOk);
}

TEST_F(MifareModelTest, LoadedKeysReplaceTheSlot) {
  // Slot 7 is empty in the scenario, so authentication from it can only use the key loaded here.
  EXPECT_EQ(Do(kLoadKey, 7, {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}).status, ms::kOk);
  Open(0x0709);
  EXPECT_EQ(Do(kLoadKey, 0, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06}).status, ms::kOk);
  ASSERT_EQ(Do(kSelect, 0, kSerial1K).status, 0);
  // Sector 0 still has the transport key, which slot 0 no longer holds.
  EXPECT_EQ(Do(kAuth, 0x0003).status, ms::kAuthenticationFailed);
  EXPECT_EQ(Do(kLoadKey, 32, Bytes(6, 0)).status, ms::kWrongParameter);
  EXPECT_EQ(Do(kLoadKey, 3, Bytes(5, 0)).status, ms::kWrongLength);
}

TEST_F(MifareModelTest, ReadsGiveBlocksOfTheAuthenticatedSectorOnly) {
  Open(0x0001);
  Answer zero = Do(kRead, 0x0000);
  ASSERT_EQ(zero.status, 0);
  EXPECT_EQ(zero.data,
            (Bytes{0x04, 0xA2, 0x3B, 0x91, 0x0C, 0x08, 0x04, 0x00, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69}));
  EXPECT_EQ(Do(kRead, 0x0001).data,
            (Bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}));
  // Transport trailer: key A never shows, key B does (readable with key A).
  EXPECT_EQ(Do(kRead, 0x0003).data,
            (Bytes{0, 0, 0, 0, 0, 0, 0xFF, 0x07, 0x80, 0x69, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Do(kRead, 0x0200).data.size(), 48u);  // bits 8-11: two more blocks
  EXPECT_EQ(Do(kRead, 0x0004).status, ms::kOtherSector);
  EXPECT_EQ(Do(kRead, 0x0302).status, ms::kOtherSector);  // runs into sector 1
  // Sector 2's trailer (access value 3): key B is not readable.
  Open(0x010B);
  EXPECT_EQ(Do(kRead, 0x000B).data, (Bytes{0, 0, 0, 0, 0, 0, 0x77, 0x8F, 0x08, 0x69, 0, 0, 0, 0, 0, 0}));
}

TEST_F(MifareModelTest, FourKCardHasFortySectorsWithLargeOnes) {
  field_->Place(1, 0);
  // The first 32 sectors have 4 blocks and end at block 127; the other 8 have 16. Block 200 is
  // therefore in sector 32 + (200 - 128) / 16 = 36.
  Open(0x00C8, kSerial4K);  // block 200: sector 36 (blocks 192-207)
  EXPECT_EQ(Do(kRead, 0x00C8).data, ValueBlock(7, 200));
  EXPECT_EQ(Do(kRead, 0x00C0).status, 0);
  EXPECT_EQ(Do(kRead, 0x00CF).data.size(), 16u);  // its trailer
  // Block 191 is the trailer of sector 35, one below the authenticated sector.
  EXPECT_EQ(Do(kRead, 0x00BF).status, ms::kOtherSector);
  EXPECT_EQ(Do(kAuth, 0x00FF).status, ms::kOk);  // the last trailer
}

// --- Data block access conditions ------------------------------------------

// Who may do what to a data block for each access value (bit 0 C1, bit 1 C2,
// bit 2 C3): "A", "B", "AB" or "" for never.
struct DataAccessCase {
  // C1 is the lowest bit here, so the numbers run the other way from tables written C1 C2 C3:
  // value 1 is the row 100, value 4 the row 001.
  uint8_t value;
  const char* read;
  const char* write;
  const char* increment;
  const char* decrement;  // also restore and transfer
};
// Braces turn the uint8_t into an int, which would otherwise print as a character.
void PrintTo(const DataAccessCase& c, std::ostream* os) { *os << "access " << int{c.value}; }

// An empty string holds neither letter, so it denies both keys.
bool Allows(const char* who, bool key_b) { return std::string(who).find(key_b ? 'B' : 'A') != std::string::npos; }

class DataAccessTest : public MifareModelTest, public ::testing::WithParamInterface<DataAccessCase> {};

TEST_P(DataAccessTest, EachOperationIsAllowedOnlyForItsKeys) {
  const DataAccessCase& c = GetParam();
  // The card is loaded afresh for each key, as the write at the end of a round may change block 4.
  for (bool key_b : {false, true}) {
    SCOPED_TRACE(key_b ? "key B" : "key A");
    // Sector 1 with block 4 in the case's access value; its trailer's value 3
    // keeps key B unreadable, so key B is a key.
    Load(R"({"reader": {"mifare_keys": {"0": "FF FF FF FF FF FF"}},
             "cards": [{"technology": "iso14443a", "uid": "04 A2 3B 91",
                        "mifare_classic": {"values": {"4": 50},
                                           "sectors": {"1": {"access": [)" +
         std::to_string(c.value) + R"(, 0, 0, 3]}}}}]})");
    const uint16_t key = key_b ? kKeyB : 0;
    // A refused operation must give exactly kAccessDenied. The session has to survive it: with
    // value 4, increment is refused and decrement right after it is allowed.
    auto expect = [&](uint16_t status, const char* who, const char* what) {
      EXPECT_EQ(status, Allows(who, key_b) ? ms::kOk : ms::kAccessDenied) << what;
    };
    // Authenticating through the trailer, block 7, opens all of sector 1. The sector names no
    // keys, so both have the transport value in slot 0.
    Open(key | 0x0007);
    expect(Do(kRead, 4).status, c.read, "read");
    expect(Do(kIncrement, 4, Le(1)).status, c.increment, "increment");
    expect(Do(kDecrement, 4, Le(1)).status, c.decrement, "decrement");
    expect(Do(kRestore, 4).status, c.decrement, "restore");
    // Write comes last because it changes the block at once. The value operations before it are
    // not followed by a transfer, so block 4 still holds 50 for each of them.
    expect(Do(kWrite, 4, ValueBlock(9, 4)).status, c.write, "write");
  }
}

INSTANTIATE_TEST_SUITE_P(Values, DataAccessTest,
                         ::testing::Values(DataAccessCase{0, "AB", "AB", "AB", "AB"},
                                           DataAccessCase{1, "AB", "B", "", ""}, DataAccessCase{2, "AB", "", "", ""},
                                           DataAccessCase{3, "AB", "B", "B", "AB"},
                                           DataAccessCase{4, "AB", "", "", "AB"}, DataAccessCase{5, "B", "", "", ""},
                                           DataAccessCase{6, "B", "B", "", ""}, DataAccessCase{7, "", "", "", ""}),
                         [](const auto& info) { return "Access" + std::to_string(info.param.value); });

// --- Trailer access conditions ------------------------------------------------

struct TrailerAccessCase {
  uint8_t value;
  const char* key_a_write;
  const char* access_write;
  const char* key_b_write;
  // A key B that can be read serves as data. Authentication with it still succeeds, but the reads
  // that follow are denied.
  bool key_b_readable;  // then key B opens nothing
};
void PrintTo(const TrailerAccessCase& c, std::ostream* os) { *os << "trailer access " << int{c.value}; }

class TrailerAccessTest : public MifareModelTest, public ::testing::WithParamInterface<TrailerAccessCase> {};

TEST_P(TrailerAccessTest, EachPartChangesOnlyForItsKeys) {
  const TrailerAccessCase& c = GetParam();
  const Bytes key_a = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}, key_b = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5};
  for (bool use_b : {false, true}) {
    SCOPED_TRACE(use_b ? "key B" : "key A");
    Load(R"({"reader": {"mifare_keys": {"1": "A0 A1 A2 A3 A4 A5", "2": "B0 B1 B2 B3 B4 B5"}},
             "cards": [{"technology": "iso14443a", "uid": "04 A2 3B 91",
                        "mifare_classic": {"sectors": {"1": {"key_a": "A0 A1 A2 A3 A4 A5", "key_b": "B0 B1 B2 B3 B4 B5",
                                                             "access": [0, 0, 0, )" +
         std::to_string(c.value) + R"(]}}}}]})");
    // Slot 2 with key B or slot 1 with key A, both for block 7.
    Open(use_b ? (kKeyB | 0x0207) : 0x0107);
    const Answer read = Do(kRead, 7);
    if (use_b && c.key_b_readable) {
      EXPECT_EQ(read.status, ms::kAccessDenied);
      // Data block 4 has access value 0, which allows key B in the data table; the trailer's
      // setting takes that right away. Nothing more can be tried with this key.
      EXPECT_EQ(Do(kRead, 4).status, ms::kAccessDenied);
      continue;
    }
    ASSERT_EQ(read.status, ms::kOk);
    // Key B reads as itself or as zeros, never as a refusal of the whole block.
    EXPECT_EQ(Bytes(read.data.begin() + 10, read.data.end()), c.key_b_readable ? key_b : Bytes(6, 0));
    // The trailer as it is, each part changed alone.
    Bytes now = key_a;
    // What was read cannot simply be written back, since key A, and at times key B, came out as
    // zeros and would count as changed. The trailer is put together from the known keys and the
    // access bytes 6 to 9 as read.
    now.insert(now.end(), read.data.begin() + 6, read.data.begin() + 10);
    now.insert(now.end(), key_b.begin(), key_b.end());
    // Changes one byte and, if that was taken, puts the trailer back so that the next attempt
    // starts from the same state. The write back runs in the session opened before the change, so
    // a new key A or B must not end it.
    auto attempt = [&](size_t at, uint8_t new_byte, const char* who, const char* what) {
      Bytes changed = now;
      changed[at] = new_byte;
      const uint16_t expected = Allows(who, use_b) ? ms::kOk : ms::kAccessDenied;
      EXPECT_EQ(Do(kWrite, 7, changed).status, expected) << what;
      if (expected == ms::kOk) {
        EXPECT_EQ(Do(kWrite, 7, now).status, ms::kOk) << what << " back";
      }
    };
    attempt(0, 0x00, c.key_a_write, "key A");
    // Byte 9 falls under the right for the access bytes but holds no access bits, so the rights
    // under test stay in force.
    attempt(9, 0x42, c.access_write, "general purpose byte");
    attempt(15, 0x00, c.key_b_write, "key B");
    // Writing it unchanged needs no right at all.
    EXPECT_EQ(Do(kWrite, 7, now).status, ms::kOk);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Values, TrailerAccessTest,
    ::testing::Values(TrailerAccessCase{0, "A", "", "A", true}, TrailerAccessCase{1, "B", "", "B", false},
                      TrailerAccessCase{2, "", "", "", true}, TrailerAccessCase{3, "", "", "", false},
                      TrailerAccessCase{4, "A", "A", "A", true}, TrailerAccessCase{5, "", "B", "", false},
                      TrailerAccessCase{6, "B", "B", "B", false}, TrailerAccessCase{7, "", "", "", false}),
    [](const auto& info) { return "Access" + std::to_string(info.param.value); });

TEST_F(MifareModelTest, TrailerWithContradictingAccessBytesIsRefusedAndNothingChanges) {
  Open(0x0007);
  const Bytes before = Do(kRead, 7).data;
  // Byte 8 says C2 is set for the sector's first block, while the inverted copy in byte 6 (F in
  // its high nibble) says it is clear.
  Bytes bad = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x81, 0x69, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(Do(kWrite, 7, bad).status, ms::kBadAccessBytes);
  // Also as the last block of a longer write: the data blocks stay as they were.
  Bytes three(32, 0x11);
  std::copy(bad.begin(), bad.end(), three.begin() + 16);
  // Block 6 and one more: 16 bytes of 0x11, then the bad trailer. Block 6 must still be the value
  // -1 afterwards, so the trailer is checked before any block is written.
  EXPECT_EQ(Do(kWrite, 0x0106, three).status, ms::kBadAccessBytes);
  EXPECT_EQ(Do(kRead, 6).data, ValueBlock(0xFFFFFFFF, 6));
  EXPECT_EQ(Do(kRead, 7).data, before);
  // Consistent new bytes are taken: data blocks read only (value 2), trailer 4.
  Bytes good = bad;
  // 8F 07 87 gives C1 = 0, C2 = 7 and C3 = 8: C2 alone for the three data blocks, which is value
  // 2, and C3 alone for the trailer, which is value 4.
  good[6] = 0x8F;
  good[7] = 0x07;
  good[8] = 0x87;
  ASSERT_EQ(Do(kWrite, 7, good).status, ms::kOk);
  // The new conditions hold at once, without authenticating again.
  EXPECT_EQ(Do(kWrite, 4, Block(1)).status, ms::kAccessDenied);
  EXPECT_EQ(Do(kRead, 4).status, ms::kOk);
}

TEST_F(MifareModelTest, WritesNeedTheRightLengthAndSpareTheManufacturerBlock) {
  Open(0x0000);
  // The access value 0 of a transport card would let key A write here; block 0 is refused whatever
  // its conditions say.
  EXPECT_EQ(Do(kWrite, 0, Block(0x11)).status, ms::kAccessDenied);
  EXPECT_EQ(Do(kWrite, 1, Bytes(15, 0)).status, ms::kWrongLength);
  EXPECT_EQ(Do(kWrite, 0x0101, Block(0x22)).status, ms::kWrongLength);  // two blocks announced
  // Different fills in blocks 1 and 2 show that each half went to its own block.
  Bytes two(32, 0x22);
  std::fill(two.begin() + 16, two.end(), 0x33);
  EXPECT_EQ(Do(kWrite, 0x0101, two).status, ms::kOk);
  EXPECT_EQ(Do(kRead, 0x0101).data, two);
}

// --- Value operations -------------------------------------------------------------

TEST_F(MifareModelTest, ValueOperationsGoThroughTheTransferBuffer) {
  // Block 4 opens sector 1, which holds both value blocks: 5 with 100 and 6 with -1.
  Open(0x0004);
  EXPECT_EQ(Do(kIncrement, 5, Le(25)).status, ms::kOk);
  EXPECT_EQ(Do(kTransfer, 5).status, ms::kOk);
  EXPECT_EQ(Do(kRead, 5).data, ValueBlock(125, 5));
  // Decrement below zero: the value is a 32-bit two's complement number.
  EXPECT_EQ(Do(kDecrement, 6, Le(2)).status, ms::kOk);
  EXPECT_EQ(Do(kTransfer, 6).status, ms::kOk);
  // -1 - 2 = -3, stored as FD FF FF FF. Passing zero is not an error.
  EXPECT_EQ(Do(kRead, 6).data, ValueBlock(static_cast<uint32_t>(-3), 6));
  // Restore into another block: its value changes, its address bytes stay.
  EXPECT_EQ(Do(kRestore, 5).status, ms::kOk);
  EXPECT_EQ(Do(kTransfer, 6).status, ms::kOk);
  // Block 6 takes the 125 of block 5 but keeps address 6. A plain copy of block 5 would have
  // brought its address along.
  EXPECT_EQ(Do(kRead, 6).data, ValueBlock(125, 6));
}

TEST_F(MifareModelTest, TransferServesOnlyTheCommandRightAfterTheOperation) {
  Open(0x0004);
  EXPECT_EQ(Do(kTransfer, 5).status, ms::kNothingToTransfer);
  EXPECT_EQ(Do(kIncrement, 5, Le(1)).status, ms::kOk);
  // Any other command in between drops the pending value, even a read that succeeds.
  EXPECT_EQ(Do(kRead, 5).status, ms::kOk);
  EXPECT_EQ(Do(kTransfer, 5).status, ms::kNothingToTransfer);
  EXPECT_EQ(Do(kRestore, 5).status, ms::kOk);
  EXPECT_EQ(Do(kTransfer, 8).status, ms::kOtherSector);
  EXPECT_EQ(Do(kTransfer, 5).status, ms::kNothingToTransfer);  // spent on the refused one
  // Neither the increment nor the restore reached the card.
  EXPECT_EQ(Do(kRead, 5).data, ValueBlock(100, 5));
}

TEST_F(MifareModelTest, ValueOperationsNeedAValueBlockAndFourBytes) {
  Open(0x0004);
  // A block of zeros fails the format because the second copy has to be the complement of the
  // first.
  EXPECT_EQ(Do(kIncrement, 4, Le(1)).status, ms::kNotValueBlock);  // zeros
  EXPECT_EQ(Do(kRestore, 4).status, ms::kNotValueBlock);
  EXPECT_EQ(Do(kIncrement, 5, {1, 0, 0}).status, ms::kWrongLength);
  // The trailer is refused for its rights before its content is looked at.
  EXPECT_EQ(Do(kIncrement, 7, Le(1)).status, ms::kAccessDenied);  // the trailer
  Bytes broken = ValueBlock(100, 5);
  // Byte 8 begins the third copy of the value, which no longer equals the first. A plain write
  // takes such a block; only the value commands check the format.
  broken[8] ^= 1;
  ASSERT_EQ(Do(kWrite, 5, broken).status, ms::kOk);
  EXPECT_EQ(Do(kDecrement, 5, Le(1)).status, ms::kNotValueBlock);
}

// --- Sessions ---------------------------------------------------------------------

TEST_F(MifareModelTest, SessionEndsWithTheFieldOrTheCard) {
  Open(0x0004);
  EXPECT_EQ(Do(15, 31).status, 0x9000);  // field off
  EXPECT_EQ(Do(kRead, 4).status, ms::kNotAuthenticated);
  Open(0x0004);
  // The field stays on here, yet the session has to be opened again.
  EXPECT_EQ(Do(kInit, 0).status, ms::kOk);
  EXPECT_EQ(Do(kRead, 4).status, ms::kNotAuthenticated);
  Open(0x0004);
  field_->Remove(0);
  // The first command after the removal reports the card as gone. Putting the card back does not
  // revive the session, so the next read finds nothing authenticated until Open has run again.
  EXPECT_EQ(Do(kRead, 4).status, ms::kCardGone);
  field_->Place(0, 0);
  EXPECT_EQ(Do(kRead, 4).status, ms::kNotAuthenticated);
  Open(0x0004);
  EXPECT_EQ(Do(kRead, 4).status, ms::kOk);
}

TEST_F(MifareModelTest, DiscoveryReportsTheCardAsTypeA) {
  Answer a = Do(75, 0, {0x50, 0x50, 0x00, 0x01, 0x01, 0x00});
  // The UID comes without the check byte that selection needs; the last byte is the SAK.
  EXPECT_EQ(a.data, (Bytes{0x01, 0x04, 0x04, 0xA2, 0x3B, 0x91, 0x08}));
}

// Every packet a device hands its capture.
class RecordedCapture final : public FrameCapture {
 public:
  void Packet(const std::string& device, const protocol::capture::PacketInfo& info, const uint8_t* bytes,
              size_t size) override {
    packets.push_back({device, info, Bytes(bytes, bytes + size)});
  }
  struct Recorded {
    std::string device;
    protocol::capture::PacketInfo info;
    Bytes bytes;
  };
  std::vector<Recorded> packets;
};

// The three commands that load a key: their data and the check byte over it
// read 00 in the text trace and in the capture alike; the rest of the frame
// stays as it came.
struct KeyLoad {
  // Compared with the name in the trace line and also used as the test's name, so it must stay a
  // valid identifier.
  const char* name;
  uint8_t code;
};
void PrintTo(const KeyLoad& k, std::ostream* os) { *os << k.name; }

class LoadedKeys : public ::testing::TestWithParam<KeyLoad> {};

TEST_P(LoadedKeys, StayOutOfTheTraceAndTheCapture) {
  const KeyLoad& k = GetParam();
  Scenario s = ParseScenario(kScenario, "test");
  Field field(s.cards);
  Device device("SER1", s.reader, field);
  std::vector<std::string> lines;
  device.SetTrace([&](const std::string& l) { lines.push_back(l); });
  RecordedCapture capture;
  device.SetCapture(&capture);
  const uint8_t serial[4] = {0x12, 0x34, 0x56, 0x78};
  test::HostSide host(serial);
  std::vector<Output> out;
  Bytes r = host.Request(0x40, 0, k.code, 3, {0x3C, 0x4D, 0x5E, 0x6F, 0x70, 0x81});
  device.OnBytes(r.data(), r.size(), 1000000, out);

  const Bytes hidden = {0x40, 0x00, k.code, 0x00, 0x03, 0x00, 0x06, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x03};
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(std::string(k.name) + " ctl=00 param=0003 len=6 key hidden | " + FormatHex(hidden)),
            std::string::npos)
      << lines[0];
  ASSERT_EQ(capture.packets.size(), 2u);
  const RecordedCapture::Recorded& request = capture.packets[0];
  EXPECT_EQ(request.device, "SER1");
  EXPECT_EQ(request.bytes, hidden);
  EXPECT_EQ(request.info.direction, protocol::capture::kToReader);
  EXPECT_EQ(request.info.command, k.code);
  EXPECT_EQ(request.info.flags,
            protocol::capture::kFlagReaderSide | protocol::capture::kFlagScrambled | protocol::capture::kFlagRedacted);
  const RecordedCapture::Recorded& answer = capture.packets[1];
  EXPECT_EQ(answer.info.direction, protocol::capture::kFromReader);
  EXPECT_EQ(answer.info.command, k.code);
  EXPECT_EQ(answer.info.flags, protocol::capture::kFlagReaderSide | protocol::capture::kFlagScrambled);
  EXPECT_EQ(answer.bytes.size(), answer.bytes.at(6) + protocol::frame::kOverhead) << "a whole answer, in the clear";
}

INSTANTIATE_TEST_SUITE_P(Commands, LoadedKeys,
                         ::testing::Values(KeyLoad{"CV_MFCRYPTO_LoadKey", 0x6A}, KeyLoad{"CV_FeliCRYPTO_LoadKey", 0x6F},
                                           KeyLoad{"CV_DESFire_LoadKey", 0x73}),
                         [](const ::testing::TestParamInfo<KeyLoad>& info) { return std::string(info.param.name); });

// --- Scenario fields ------------------------------------------------------------------

TEST(MifareScenario, DefaultsFollowTheSize) {
  Scenario s = ParseScenario(R"({"cards": [
      {"name": "k1", "technology": "iso14443a", "uid": "01 02 03 04", "mifare_classic": {}},
      {"name": "k4", "technology": "iso14443a", "uid": "01 02 03 05", "mifare_classic": {"size": "4k"}},
      {"name": "s4", "technology": "iso14443a", "uid": "01 02 03 06", "sak": "18", "mifare_classic": {}}]})",
                             "t");
  const MifareClassicCard* k1 = s.cards[0].as<MifareClassicCard>();
  ASSERT_TRUE(k1);
  EXPECT_EQ(k1->type_a.sak, 0x08);
  EXPECT_EQ(k1->type_a.atqa, (Bytes{0x04, 0x00}));
  EXPECT_EQ(k1->memory.blocks.size(), 64u);
  for (size_t t = 3; t < 64; t += 4)
    EXPECT_EQ(Bytes(k1->memory.blocks[t].begin(), k1->memory.blocks[t].end()),
              (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x80, 0x69, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}))
        << "trailer " << t;
  const MifareClassicCard* k4 = s.cards[1].as<MifareClassicCard>();
  const MifareClassicCard* s4 = s.cards[2].as<MifareClassicCard>();
  ASSERT_TRUE(k4 && s4);
  EXPECT_EQ(k4->type_a.sak, 0x18);
  EXPECT_EQ(k4->type_a.atqa, (Bytes{0x02, 0x00}));
  EXPECT_EQ(k4->memory.blocks.size(), 256u);
  EXPECT_EQ(k4->memory.blocks[255][7], 0x07);  // the last trailer
  EXPECT_EQ(s4->memory.blocks.size(), 256u);
  EXPECT_EQ(s.reader.mifare_keys.size(), 0u);
}

struct BadMifare {
  const char* json;
  // The complete text, compared for equality, so any change to a message's wording has to be made
  // here too.
  const char* message;
};
void PrintTo(const BadMifare& c, std::ostream* os) { *os << c.message; }

class BadMifareScenario : public ::testing::TestWithParam<BadMifare> {};

TEST_P(BadMifareScenario, IsRefusedNamingTheField) { EXPECT_EQ(ScenarioRefusal(GetParam().json), GetParam().message); }

#define CARD(fields) R"({"cards": [{"technology": "iso14443a", "uid": "01 02 03 04", )" fields "}]}"

INSTANTIATE_TEST_SUITE_P(
    Fields, BadMifareScenario,
    ::testing::Values(
        BadMifare{R"({"cards": [{"technology": "iso14443a", "uid": "01 02 03 04 05 06 07", "mifare_classic": {}}]})",
                  "s.json: cards[0].mifare_classic: a MIFARE Classic card here has a 4-byte UID"},
        BadMifare{CARD(R"("mifare_classic": {"size": "2k"})"),
                  "s.json: cards[0].mifare_classic.size: expected \"1k\" or \"4k\""},
        BadMifare{CARD(R"("sak": "20", "mifare_classic": {})"),
                  "s.json: cards[0].mifare_classic: a MIFARE Classic 1K card answers SAK 08"},
        BadMifare{CARD(R"("sak": "08", "mifare_classic": {"size": "4k"})"),
                  "s.json: cards[0].mifare_classic: a MIFARE Classic 4K card answers SAK 18"},
        BadMifare{CARD(R"("mifare_classic": {"blocks": {"64": "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"}})"),
                  "s.json: cards[0].mifare_classic.blocks.64: no such block (0 to 63)"},
        BadMifare{CARD(R"("mifare_classic": {"blocks": {"7": "FF FF FF FF FF FF FF 07 81 69 FF FF FF FF FF FF"}})"),
                  "s.json: cards[0].mifare_classic.blocks.7: the access bytes 6-8 contradict their inverted copies; "
                  "a card would refuse them"},
        BadMifare{CARD(R"("mifare_classic": {"blocks": {"x": "00"}})"),
                  "s.json: cards[0].mifare_classic.blocks.x: expected a block number as the key"},
        BadMifare{CARD(R"("mifare_classic": {"blocks": {"4": "00 11"}})"),
                  "s.json: cards[0].mifare_classic.blocks.4: expected 16 bytes, got 2"},
        BadMifare{CARD(R"("mifare_classic": {"values": {"7": 1}})"),
                  "s.json: cards[0].mifare_classic.values.7: a value block is a data block other than block 0"},
        BadMifare{CARD(R"("mifare_classic": {"values": {"5": 4294967296}})"),
                  "s.json: cards[0].mifare_classic.values.5: expected a whole number from -2147483648 to 2147483647"},
        BadMifare{CARD(R"("mifare_classic": {"sectors": {"16": {}}})"),
                  "s.json: cards[0].mifare_classic.sectors.16: no such sector (0 to 15)"},
        BadMifare{CARD(R"("mifare_classic": {"sectors": {"1": {"access": [0, 0, 8, 4]}}})"),
                  "s.json: cards[0].mifare_classic.sectors.1.access: an access value is 0 to 7"},
        BadMifare{CARD(R"("mifare_classic": {"sectors": {"1": {"key_c": "00"}}})"),
                  "s.json: cards[0].mifare_classic.sectors.1.key_c: unknown field"},
        BadMifare{
            CARD(
                R"("mifare_classic": {"sectors": {"1": {}}, "blocks": {"7": "FF FF FF FF FF FF FF 07 80 69 FF FF FF FF FF FF"}})"),
            "s.json: cards[0].mifare_classic.sectors.1: the trailer is also given in \"blocks\""},
        BadMifare{R"({"reader": {"mifare_keys": {"32": "FF FF FF FF FF FF"}}})",
                  "s.json: reader.mifare_keys.32: no such key slot (0 to 31)"},
        BadMifare{R"({"reader": {"mifare_keys": {"1": "FF FF"}}})",
                  "s.json: reader.mifare_keys.1: expected 6 bytes, got 2"},
        BadMifare{R"({"cards": [{"technology": "iso14443b", "mifare_classic": {}}]})",
                  "s.json: cards[0].mifare_classic: unknown field for a iso14443b card"}));

}  // namespace
}  // namespace corvane::sim
