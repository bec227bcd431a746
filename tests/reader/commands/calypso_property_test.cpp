// Classifying a Calypso card: which bytes of the selection reply or the type
// BI identity become the serial number, startup key and buffer size, and
// which class table row a startup key falls in.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "wce_corvane.h"

namespace {

using Key = std::array<uint8_t, 6>;
using Bytes = std::vector<uint8_t>;

// A Calypso FCI of 36 bytes with the serial number at 19-26, the buffer
// size indicator at 29 and the startup key at 30-35.
Bytes Fci(const Key& key, uint8_t indicator = 6) {
  Bytes fci = {0x6F, 0x22, 0x84, 0x08, '1',  'T',  'I',  'C',  '.',  'I',  'C',  'A',  0xA5, 0x16, 0xBF,
               0x0C, 0x13, 0xC7, 0x08, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x53, 0x07, indicator};
  fci.insert(fci.end(), key.begin(), key.end());
  return fci;
}

// The 25 identity bytes of a type BI card: serial, VerLog, Config, then the
// answer to reset 3B 6F 00 00 80 5A and the startup key.
Bytes BiIdentity(const Key& key) {
  // The pair 80 5A at 10 and 11 is what marks these bytes as usable; with either byte changed the
  // identity is rejected. The key follows at 12 to 17, and seven zeros fill up the 25 bytes.
  Bytes id = {0xC1, 0xC2, 0xC3, 0xC4, 0x01, 0x02, 0x3B, 0x6F, 0x00, 0x00, 0x80, 0x5A};
  id.insert(id.end(), key.begin(), key.end());
  id.resize(25, 0x00);
  return id;
}

struct Result {
  int32_t code;
  Key key;
  CV_CALYPSO_CardProperty property;
};

constexpr uint8_t kMark = 0xEE;

// Marks both outputs before the call, so a refusal that wrote something would show in Untouched.
// Either input may be null.
Result Classify(const uint8_t* identity, const uint8_t* reply) {
  Result r;
  r.key.fill(kMark);
  std::memset(&r.property, kMark, sizeof r.property);
  r.code = CVSL_CALYPSO_GetCardProperty(identity, reply, r.key.data(), &r.property);
  return r;
}

// Compares the property struct byte by byte against a marked one, so it covers all its fields
// without naming them.
bool Untouched(const Result& r) {
  CV_CALYPSO_CardProperty marked;
  std::memset(&marked, kMark, sizeof marked);
  Key key;
  key.fill(kMark);
  return r.key == key && std::memcmp(&r.property, &marked, sizeof marked) == 0;
}

// ---------------------------------------------------------------------------
// Every row of the three tables, written out here as the cards carry them
// (0xFF: any byte).

constexpr uint8_t A = 0xFF;
struct TableRow {
  uint8_t card_class;
  uint8_t row;
  Key pattern;
};

void PrintTo(const TableRow& r, std::ostream* os) { *os << "class " << int{r.card_class} << " row " << int{r.row}; }

// Rows are numbered from 1 within each class and the first match counts, so a narrow row has to
// stand before a wider one that covers it: 36 03 06 09 before 36 03 with any subtype, and row 26
// before row 27 in class 2.
const std::vector<TableRow>& AllRows() {
  static const std::vector<TableRow> rows = {
      // clang-format off
      {1, 1, {0x0A, 0x01, 0x01, 0x20, 0x03, 0x11}}, {1, 2, {0x0A, 0x01, 0x02, 0x20, 0x03, 0x11}},
      {1, 3, {0x0A, 0x01, 0x03, 0x20, 0x03, 0x11}}, {1, 4, {0x0A, 0x01, 0x04, 0x20, 0x03, 0x11}},
      {1, 5, {0x07, 0x04, A, 0x00, 0x01, 0x02}},    {1, 6, {0x08, 0x03, 0x03, 0x00, 0x00, 0x00}},
      {2, 1, {0x36, 0x03, 0x06, 0x09, A, A}},       {2, 2, {0x36, 0x03, A, 0x09, A, A}},
      {2, 3, {0x08, 0x06, 0x08, 0x20, 0x02, 0x00}}, {2, 4, {0x28, 0x11, A, 0x10, 0x11, A}},
      {2, 5, {0x28, 0x13, A, 0x10, 0x11, A}},       {2, 6, {0x28, 0x11, A, 0x10, 0x12, A}},
      {2, 7, {0x28, 0x13, A, 0x10, 0x12, A}},       {2, 8, {0x29, 0x11, A, 0x10, 0x11, A}},
      {2, 9, {0x29, 0x13, A, 0x10, 0x11, A}},       {2, 10, {0x0A, 0x07, 0x05, 0x20, 0x04, A}},
      {2, 11, {0x0A, 0x07, 0x06, 0x20, 0x04, A}},   {2, 12, {0x0A, 0x01, 0x01, 0x20, 0x04, A}},
      {2, 13, {0x0A, 0x01, 0x02, 0x20, 0x04, A}},   {2, 14, {0x0A, 0x01, 0x03, 0x20, 0x04, A}},
      {2, 15, {0x37, 0x11, A, 0x21, A, A}},         {2, 16, {0x37, 0x13, A, 0x21, A, A}},
      {2, 17, {A, 0x11, A, 0x14, A, A}},            {2, 18, {0x08, 0x03, 0x04, 0x00, 0x02, 0x00}},
      {2, 19, {0x08, 0x03, 0x05, 0x00, 0x02, 0x00}}, {2, 20, {0x08, 0x03, 0x14, 0x00, 0x02, 0x00}},
      {2, 21, {0x08, 0x03, 0x15, 0x00, 0x02, 0x00}}, {2, 22, {0x28, 0x03, A, 0x00, A, A}},
      {2, 23, {0x2C, 0x03, A, 0x00, A, A}},         {2, 24, {0x30, 0x03, A, 0x00, A, A}},
      {2, 25, {0x41, 0x03, A, 0x00, A, A}},         {2, 26, {A, 0x06, 0x10, 0x15, A, A}},
      {2, 27, {A, 0x06, A, 0x15, A, A}},            {2, 28, {0x28, 0x01, 0x02, 0x20, 0x12, 0x21}},
      {2, 29, {0x28, 0x03, 0x03, 0x20, 0x12, 0x21}}, {3, 1, {0x37, 0x21, A, 0x21, A, A}},
      // clang-format on
      {3, 2, {0x37, 0x23, A, 0x21, A, A}},
  };
  return rows;
}

// A key that the row matches: its wildcards filled with a byte that appears
// in no table.
Key KeyFor(const Key& pattern, uint8_t fill) {
  // The fill must not equal a fixed byte of an earlier row. With 06, row 2 of class 2 would become
  // 36 03 06 09 and be found as row 1.
  Key key = pattern;
  for (uint8_t& b : key) {
    if (b == A) b = fill;
  }
  return key;
}

std::string RowName(const ::testing::TestParamInfo<TableRow>& info) {
  return "Class" + std::to_string(info.param.card_class) + "Row" + std::to_string(info.param.row);
}

class ClassTableTest : public ::testing::TestWithParam<TableRow> {};

TEST_P(ClassTableTest, KeyOfTheRowFindsItInEitherInput) {
  const TableRow& t = GetParam();
  // Two fills with unlike bits show that a wildcard position does not depend on one particular
  // value.
  for (uint8_t fill : {uint8_t{0x5C}, uint8_t{0xC5}}) {
    for (uint8_t type_bit7 : {uint8_t{0x00}, uint8_t{0x80}}) {
      Key key = KeyFor(t.pattern, fill);
      // The lookup disregards bit 7 of the type, so 01 and 81 find the same row. Byte 1 is a fixed
      // value below 80 in each row, so setting the bit does change the key.
      key[1] |= type_bit7;
      SCOPED_TRACE(::testing::PrintToString(key));
      const Bytes fci = Fci(key);
      const Bytes bi = BiIdentity(key);
      // The same key goes in once through the selection reply and once through the type BI
      // identity. In the second call the reply 90 00 does not start with 6F 22, which makes the
      // function turn to the identity.
      for (const Result& r : {Classify(nullptr, fci.data()), Classify(bi.data(), Bytes{0x90, 0x00}.data())}) {
        ASSERT_EQ(r.code, 0);
        EXPECT_EQ(r.property.card_class, t.card_class);
        EXPECT_EQ(r.property.class_row, t.row);
        // The key output is the card's, bit 7 of the type included.
        EXPECT_EQ(r.key, key);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllRows, ClassTableTest, ::testing::ValuesIn(AllRows()), RowName);

// The named keys, including the search order between the tables.
struct KeyCase {
  const char* name;
  Key key;
  uint8_t card_class;
  uint8_t row;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyTest : public ::testing::TestWithParam<KeyCase> {};

// A key that fits no row is not an error: the call still returns 0, and class 0 with row 0 says
// that nothing matched.
TEST_P(KeyTest, ClassAndRow) {
  const KeyCase& c = GetParam();
  const Bytes fci = Fci(c.key);
  const Result r = Classify(nullptr, fci.data());
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.property.card_class, c.card_class);
  EXPECT_EQ(r.property.class_row, c.row);
}

// 36 03 06 09 fits rows 1 and 2 of class 2 and gives 1; with subtype 07 only row 2 is left. 37 11
// and 37 21 differ in the type byte alone, and that separates class 2 row 15 from class 3 row 1.
// For KeyByteFFIsNoWildcard the tables want 03 or 04 in the fifth byte, so FF finds neither.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyTest,
    ::testing::Values(KeyCase{"Class1Row1", {0x0A, 0x01, 0x01, 0x20, 0x03, 0x11}, 1, 1},
                      KeyCase{"Class2Row12", {0x0A, 0x01, 0x01, 0x20, 0x04, 0x00}, 2, 12},
                      KeyCase{"Class3Row1", {0x37, 0x21, 0x00, 0x21, 0x00, 0x00}, 3, 1},
                      KeyCase{"Class2BeforeClass3", {0x37, 0x11, 0x00, 0x21, 0x00, 0x00}, 2, 15},
                      KeyCase{"Type81MatchesRowsFor01", {0x0A, 0x81, 0x01, 0x20, 0x03, 0x11}, 1, 1},
                      KeyCase{"Type83MatchesRowsFor03", {0x36, 0x83, 0x06, 0x09, 0x00, 0x00}, 2, 1},
                      KeyCase{"FirstMatchingRowWins", {0x36, 0x03, 0x06, 0x09, 0x01, 0x02}, 2, 1},
                      KeyCase{"SubtypeOtherThanTheFirstRow", {0x36, 0x03, 0x07, 0x09, 0x01, 0x02}, 2, 2},
                      KeyCase{"WildcardPlatform", {0x99, 0x06, 0x10, 0x15, 0x00, 0x00}, 2, 26},
                      // Only the table's 0xFF is a wildcard, not the key's.
                      KeyCase{"KeyByteFFIsNoWildcard", {0x0A, 0x01, 0x01, 0x20, 0xFF, 0x11}, 0, 0},
                      KeyCase{"NoRowMatches", {0x0A, 0x01, 0x05, 0x20, 0x03, 0x11}, 0, 0},
                      KeyCase{"AllFF", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0, 0},
                      KeyCase{"AllZero", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Inputs

TEST(CardProperty, FciGivesSerialKeyAndBufferSize) {
  const Key key = {0x0A, 0x01, 0x01, 0x20, 0x03, 0x11};
  const Bytes fci = Fci(key, 7);
  const Result r = Classify(nullptr, fci.data());
  ASSERT_EQ(r.code, 0);
  const uint8_t serial[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  EXPECT_EQ(std::memcmp(r.property.serial_number, serial, 8), 0);
  EXPECT_EQ(r.property.buffer_size, 256);
  EXPECT_EQ(r.key, key);
}

// The type BI identity has a serial number of four bytes, so it fills the last four of the
// eight-byte field. It carries no buffer size indicator, and -1 stands for unknown.
TEST(CardProperty, TypeBiIdentityGivesItsSerialBehindFourZerosAndNoBufferSize) {
  const Key key = {0x08, 0x06, 0x08, 0x20, 0x02, 0x00};
  const Bytes id = BiIdentity(key);
  // A selection reply that is no FCI: 6F with another length.
  const Bytes reply = {0x6F, 0x21, 0x00};
  const Result r = Classify(id.data(), reply.data());
  ASSERT_EQ(r.code, 0);
  const uint8_t serial[8] = {0x00, 0x00, 0x00, 0x00, 0xC1, 0xC2, 0xC3, 0xC4};
  EXPECT_EQ(std::memcmp(r.property.serial_number, serial, 8), 0);
  EXPECT_EQ(r.property.buffer_size, -1);
  EXPECT_EQ(r.key, key);
  EXPECT_EQ(r.property.card_class, 2);
  EXPECT_EQ(r.property.class_row, 3);
  // Without any selection reply at all.
  const Result alone = Classify(id.data(), nullptr);
  EXPECT_EQ(alone.code, 0);
  EXPECT_EQ(alone.key, key);
}

TEST(CardProperty, FciIsPreferredOverTypeBiIdentityBytes) {
  // The two keys belong to different classes, and the serial numbers differ too, so a result put
  // together from both inputs would show.
  const Key fci_key = {0x37, 0x21, 0x00, 0x21, 0x00, 0x00};
  const Key bi_key = {0x0A, 0x01, 0x01, 0x20, 0x03, 0x11};
  const Bytes fci = Fci(fci_key, 11);
  const Bytes id = BiIdentity(bi_key);
  const Result r = Classify(id.data(), fci.data());
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.key, fci_key);
  EXPECT_EQ(r.property.buffer_size, 512);
  EXPECT_EQ(r.property.serial_number[0], 0x11);
  EXPECT_EQ(r.property.card_class, 3);
  EXPECT_EQ(r.property.class_row, 1);
}

struct SizeCase {
  uint8_t indicator;
  int32_t size;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << "indicator " << int{c.indicator} << " size " << c.size; }

class BufferSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(BufferSizeTest, FromTheIndicator) {
  // The all-zero key matches no row, which does not matter here: the buffer size is worked out
  // even for a card of unknown class.
  const Bytes fci = Fci({0, 0, 0, 0, 0, 0}, GetParam().indicator);
  const Result r = Classify(nullptr, fci.data());
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.property.buffer_size, GetParam().size);
}

INSTANTIATE_TEST_SUITE_P(Indicators, BufferSizeTest,
                         ::testing::Values(SizeCase{0, 76}, SizeCase{3, 128}, SizeCase{6, 215}, SizeCase{7, 256},
                                           SizeCase{8, 304}, SizeCase{11, 512}, SizeCase{15, 1024}, SizeCase{20, 2435},
                                           // The largest that a 32-bit size holds: 2^30.75.
                                           SizeCase{98, 1805811301},
                                           // From 99 on the size is not a 32-bit number: unknown.
                                           SizeCase{99, -1}, SizeCase{100, -1}, SizeCase{255, -1}),
                         [](const auto& info) { return "Indicator" + std::to_string(info.param.indicator); });

// ---------------------------------------------------------------------------
// Refusals leave both outputs as they were

TEST(CardProperty, UnrecognisedInputsGiveMinusOneAndWriteNothing) {
  const Key key = {0x0A, 0x01, 0x01, 0x20, 0x03, 0x11};
  Bytes not_bi = BiIdentity(key);
  not_bi[11] = 0x5B;
  Bytes not_fci = Fci(key);
  not_fci[0] = 0x6E;
  Bytes swapped = BiIdentity(key);
  std::swap(swapped[10], swapped[11]);
  struct Case {
    const char* name;
    const uint8_t* identity;
    const uint8_t* reply;
  };
  for (const Case& c : {Case{"NeitherMarked", not_bi.data(), not_fci.data()},
                        Case{"MarkerBytesSwapped", swapped.data(), not_fci.data()}, Case{"NoInputs", nullptr, nullptr},
                        Case{"OnlyANonFci", nullptr, not_fci.data()}}) {
    SCOPED_TRACE(c.name);
    const Result r = Classify(c.identity, c.reply);
    EXPECT_EQ(r.code, CV_E_PROPERTY_INPUT);
    EXPECT_TRUE(Untouched(r));
  }
}

// The selection reply is valid, so the missing output is the only reason to refuse. In each call
// the output that was given must keep its marks, which means that both pointers are checked before
// either is written.
TEST(CardProperty, MissingOutputGivesMinusTwoAndWritesNothing) {
  const Bytes fci = Fci({0x0A, 0x01, 0x01, 0x20, 0x03, 0x11});
  Key key;
  key.fill(kMark);
  CV_CALYPSO_CardProperty property;
  std::memset(&property, kMark, sizeof property);
  CV_CALYPSO_CardProperty marked = property;
  EXPECT_EQ(CVSL_CALYPSO_GetCardProperty(nullptr, fci.data(), nullptr, &property), CV_E_PROPERTY_OUTPUT);
  EXPECT_EQ(std::memcmp(&property, &marked, sizeof marked), 0);
  EXPECT_EQ(CVSL_CALYPSO_GetCardProperty(nullptr, fci.data(), key.data(), nullptr), CV_E_PROPERTY_OUTPUT);
  EXPECT_EQ(key, (Key{kMark, kMark, kMark, kMark, kMark, kMark}));
  // Checked before the inputs: even unrecognised inputs give -2.
  EXPECT_EQ(CVSL_CALYPSO_GetCardProperty(nullptr, nullptr, key.data(), nullptr), CV_E_PROPERTY_OUTPUT);
}

}  // namespace
