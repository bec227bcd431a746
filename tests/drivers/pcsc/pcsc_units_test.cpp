// The PC/SC driver's pure parts: the card and the answer to reset read from
// a discovery reply, command APDUs taken apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

#include "drivers/pcsc/apdu.h"
#include "drivers/pcsc/atr.h"

namespace corvane::pcsc {
namespace {

// Takes bytes parted by white space; "" gives an empty vector, which the tables use for an empty
// reply.
Bytes Hex(const std::string& text) {
  Bytes out;
  std::istringstream in(text);
  for (std::string byte; in >> byte;) out.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
  return out;
}

// Writes upper-case pairs with single spaces, the form of the tables below, so a result can be
// compared with them directly. An empty vector gives "".
std::string Text(const Bytes& bytes) {
  std::string out;
  char two[4];
  for (size_t k = 0; k < bytes.size(); ++k) {
    std::snprintf(two, sizeof two, k == 0 ? "%02X" : " %02X", bytes[k]);
    out += two;
  }
  return out;
}

// The first byte of a reply is the card type and decides how the rest is read. In "01 04 01 02 03
// 04 28 07 11 81 41 42 43 44" type 01 is followed by a UID length of 4, the UID, SAK 28 and an ATS
// of length 07. Its T0 of 11 announces only TA, here 81, which leaves 41 42 43 44 as historical
// bytes: T0 of the answer becomes 84.
struct DiscoveryCase {
  const char* name;
  const char* reply;
  CardKind kind;
  // For type B this is the PUPI, for FeliCa the eight bytes after the type.
  const char* uid;
  // ISO 14443-4 cards get their own historical bytes, at most fifteen. Storage cards get a fixed
  // pattern with a two-byte card name: SAK 08 gives 00 01, 18 gives 00 02, 09 gives 00 26, and a
  // SAK without a known name 00 00.
  const char* atr;
};
void PrintTo(const DiscoveryCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const DiscoveryCase kDiscoveries[] = {
    // The simulator's default card: PUPI, application data, protocol information, MBLI_CID.
    {"TypeBDefaultCard", "02 1A 2B 3C 4D 00 00 00 00 00 81 71 00", CardKind::kIso14443B, "1A 2B 3C 4D",
     "3B 88 80 01 00 00 00 00 00 81 71 00 F9"},
    {"TypeBKeepsTheHighNibbleOfMbliCid", "02 01 02 03 04 11 22 33 44 00 81 71 7F", CardKind::kIso14443B, "01 02 03 04",
     "3B 88 80 01 11 22 33 44 00 81 71 70 CD"},
    {"TypeBWithoutMbliCid", "02 1A 2B 3C 4D 00 00 00 00 00 81 71", CardKind::kIso14443B, "1A 2B 3C 4D",
     "3B 88 80 01 00 00 00 00 00 81 71 00 F9"},
    {"MifareClassic1K", "01 04 04 A2 3B 91 08", CardKind::kMifareClassic, "04 A2 3B 91",
     "3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 01 00 00 00 00 6A"},
    {"MifareClassic4K", "01 04 04 A2 3B 91 18", CardKind::kMifareClassic, "04 A2 3B 91",
     "3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 02 00 00 00 00 69"},
    {"MifareMini", "01 04 04 A2 3B 91 09", CardKind::kMifareClassic, "04 A2 3B 91",
     "3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 26 00 00 00 00 4D"},
    {"Ultralight", "01 07 04 52 1F 3A 6B 2C 80 00", CardKind::kStorageA, "04 52 1F 3A 6B 2C 80",
     "3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 03 00 00 00 00 68"},
    {"TypeAStorageCardOfNoKnownName", "01 04 01 02 03 04 01", CardKind::kStorageA, "01 02 03 04",
     "3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 00 00 00 00 00 6B"},
    // ATS TL T0 TA TB TC: no historical bytes.
    {"TypeAIso14443WithoutHistoricalBytes", "01 07 04 52 1F 3A 6B 2C 80 20 05 78 80 70 02", CardKind::kIso14443A,
     "04 52 1F 3A 6B 2C 80", "3B 80 80 01 01"},
    {"TypeAIso14443HistoricalBytesAfterTheInterfaceBytes", "01 04 01 02 03 04 20 06 75 77 81 02 80",
     CardKind::kIso14443A, "01 02 03 04", "3B 81 80 01 80 80"},
    {"TypeAIso14443OnlyTa", "01 04 01 02 03 04 28 07 11 81 41 42 43 44", CardKind::kIso14443A, "01 02 03 04",
     "3B 84 80 01 41 42 43 44 01"},
    {"TypeAAtsShorterThanItsLength", "01 04 01 02 03 04 20 09 78 80 70 02 31 32", CardKind::kIso14443A, "01 02 03 04",
     "3B 82 80 01 31 32 00"},
    {"TypeAWithoutAnyAts", "01 04 01 02 03 04 20", CardKind::kIso14443A, "01 02 03 04", "3B 80 80 01 01"},
    {"TypeAAtsOfOnlyItsLength", "01 04 01 02 03 04 20 01", CardKind::kIso14443A, "01 02 03 04", "3B 80 80 01 01"},
    {"TypeAFifteenHistoricalBytesAtMost",
     "01 04 01 02 03 04 20 14 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12", CardKind::kIso14443A,
     "01 02 03 04", "3B 8F 80 01 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 0E"},
    // The card's own answer to reset, which announces T=0.
    {"TypeBIPassesItsOwnAtr", "03 0B 1C 2D 3E 00 00 3B 6F 00 00 80 5A 08 06 08 20 02 00 00 00 00 00 00 90 00",
     CardKind::kIso14443BI, "0B 1C 2D 3E", "3B 6F 00 00 80 5A 08 06 08 20 02 00 00 00 00 00 00 90 00"},
    {"Felica212", "05 01 2E 4C 8B 12 34 56 78 03 32 42 82 82 47 AA FF", CardKind::kFelica, "01 2E 4C 8B 12 34 56 78",
     "3B 8F 80 01 80 4F 0C A0 00 00 03 06 11 00 3B 00 00 00 00 42"},
    {"Felica424WithSystemCode", "06 01 2E 4C 8B 12 34 56 78 03 32 42 82 82 47 AA FF 00 03", CardKind::kFelica,
     "01 2E 4C 8B 12 34 56 78", "3B 8F 80 01 80 4F 0C A0 00 00 03 06 11 00 3B 00 00 00 00 42"},
    {"StSri", "07 D0 02 1A 55 66 77 88 99", CardKind::kStSri, "D0 02 1A 55 66 77 88 99",
     "3B 8F 80 01 80 4F 0C A0 00 00 03 06 06 00 00 00 00 00 00 6E"},
    {"AskCts", "04 5C 00 12 34", CardKind::kAskCts, "5C 00 12 34",
     "3B 8F 80 01 80 4F 0C A0 00 00 03 06 06 00 00 00 00 00 00 6E"},
};
// clang-format on

class DiscoveryTest : public ::testing::TestWithParam<DiscoveryCase> {};

TEST_P(DiscoveryTest, GivesTheCardAndItsAnswerToReset) {
  const Bytes reply = Hex(GetParam().reply);
  const auto card = CardFromDiscovery(reply.data(), reply.size());
  // Fatal, because the lines below dereference the result.
  ASSERT_TRUE(card);
  EXPECT_EQ(card->kind, GetParam().kind) << CardKindName(card->kind);
  EXPECT_EQ(Text(card->uid), GetParam().uid);
  EXPECT_EQ(Text(card->atr), GetParam().atr);
  // TCK: T0 up to TCK XOR to zero (an answer to reset that announces T=0
  // alone has none).
  if (card->kind != CardKind::kIso14443BI) {
    // XOR over bytes that include their own check byte gives zero. For the default card 88 ^ 80 ^
    // 01 ^ 81 ^ 71 ^ F9 = 0; the leading 3B is no part of the sum, although it is in the buffer
    // passed.
    EXPECT_EQ(CheckByte(card->atr.data(), card->atr.size()), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Replies, DiscoveryTest, ::testing::ValuesIn(kDiscoveries),
                         [](const ::testing::TestParamInfo<DiscoveryCase>& info) {
                           // Becomes part of the test's name, so each case needs a unique name of
                           // letters and digits.
                           return std::string(info.param.name);
                         });

// Each reply breaks one rule. "01 05 ..." has a UID length that is not 4, 7 or 10; "01 0A 01 02
// 03" promises ten bytes and brings three. TypeBCut and FelicaCut are one byte shorter than the
// shortest replies of their kind accepted above, so they mark the exact limit.
struct BadReply {
  const char* name;
  const char* reply;
};
void PrintTo(const BadReply& c, std::ostream* os) { *os << c.name; }

// clang-format off
const BadReply kBadReplies[] = {
    {"Empty", ""},
    {"TypeAWithoutLength", "01"},
    {"TypeAOfAnImpossibleUidLength", "01 05 01 02 03 04 05 08"},
    {"TypeAWithoutSak", "01 04 01 02 03 04"},
    {"TypeAClaimingMoreThanCame", "01 0A 01 02 03"},
    {"TypeBCut", "02 1A 2B 3C 4D 00 00 00 00 00 81"},
    {"TypeBIWithoutAnAtr", "03 0B 1C 2D 3E 00 00 3B"},
    {"TypeBIWithAnAtrTooLong", "03 0B 1C 2D 3E 00 00 3B 6F 00 00 80 5A 08 06 08 20 02 00 00 00 00 00 00 90 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
    {"FelicaCut", "05 01 2E 4C 8B 12 34 56 78 03 32 42 82 82 47 AA"},
    {"StSriCut", "07 D0 02 1A 55"},
    {"AskCtsCut", "04 5C 00"},
    {"UnknownType", "08 01 02 03 04 05 06 07 08"},
};
// clang-format on

class BadReplyTest : public ::testing::TestWithParam<BadReply> {};

TEST_P(BadReplyTest, GivesNoCard) {
  // A buffer of exactly the reply's bytes: a read beyond them shows under
  // the address sanitizer.
  const Bytes reply = Hex(GetParam().reply);
  // A vector may hold spare capacity that would hide a read past the end. At least one byte is
  // allocated, but an empty reply is passed as a null pointer, so the parser has to look at the
  // size before it reads.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[std::max<size_t>(reply.size(), 1)]);
  std::copy(reply.begin(), reply.end(), exact.get());
  EXPECT_FALSE(CardFromDiscovery(reply.empty() ? nullptr : exact.get(), reply.size()));
}

INSTANTIATE_TEST_SUITE_P(Replies, BadReplyTest, ::testing::ValuesIn(kBadReplies),
                         [](const ::testing::TestParamInfo<BadReply>& info) { return std::string(info.param.name); });

// Debian's list of known answers to reset, which pcsc_scan reads, names the
// storage cards by them.
TEST(StorageAtr, DebiansCardListNamesTheMifareAndFelicaCards) {
  std::ifstream list("/usr/share/pcsc/smartcard_list.txt");
  // The list comes with an optional package, so a machine without it skips the test instead of
  // failing.
  if (!list) GTEST_SKIP() << "no /usr/share/pcsc/smartcard_list.txt (pcsc-tools) to look the cards up in";
  std::stringstream text;
  text << list.rdbuf();
  // The names of the 1K and the 4K card, under the standard byte 03 for ISO 14443 type A, part 3.
  for (uint16_t name : {uint16_t{0x0001}, uint16_t{0x0002}}) {
    const std::string atr = Text(StorageAtr(0x03, name));
    // The line breaks on both sides demand a whole line of the list, so an entry that is longer,
    // or a pattern that only contains this answer, does not count.
    EXPECT_NE(text.str().find("\n" + atr + "\n"), std::string::npos) << atr;
  }
  // FeliCa has a standard byte of its own, 11, with the card name 00 3B.
  const std::string felica = Text(StorageAtr(0x11, 0x003B));
  EXPECT_NE(text.str().find("\n" + felica + "\n"), std::string::npos) << felica;
}

TEST(StorageAtr, HistoricalBytesComeBackFromTheBuiltAtr) {
  // T0 of the built answer is 8F, so fifteen bytes come back, without the four bytes before them
  // and the check byte after them.
  EXPECT_EQ(Text(HistoricalBytes(StorageAtr(0x03, 0x0001))), "80 4F 0C A0 00 00 03 06 03 00 01 00 00 00 00");
  // T0 of 80 announces no historical bytes, so the trailing 01 is the check byte and must not be
  // returned.
  EXPECT_EQ(Text(HistoricalBytes(Hex("3B 80 80 01 01"))), "");
  // T0 of 6F announces fifteen bytes and other interface bytes than the driver's own answers have.
  // Such an answer, passed on from a type BI card, gives nothing.
  EXPECT_EQ(Text(HistoricalBytes(Hex("3B 6F 00 00 80 5A"))), "") << "not one of the driver's";
}

// The fifth byte is read by the total length. Alone at the end it is Le, as in "00 B2 01 3C 1D";
// otherwise it is Lc. In "00 A4 04 00 02 3F 00 00" Lc is 2, the data is 3F 00 and the last 00 is
// Le, meaning 256. In "00 A4 04 00 01 01 02 03" one byte is left over after data and Le, so the
// command is refused.
struct CommandCase {
  const char* name;
  const char* apdu;
  // When false, lc and le are not compared, and their values in the table are only fillers.
  bool valid;
  size_t lc;
  int le;  // -1: none
};
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const CommandCase kCommands[] = {
    {"HeaderOnly", "00 A4 04 00", true, 0, -1},
    {"LeOnly", "00 B2 01 3C 1D", true, 0, 0x1D},
    {"LeZeroIsAll", "FF CA 00 00 00", true, 0, 256},
    {"DataOnly", "FF D6 00 05 02 AA BB", true, 2, -1},
    {"DataAndLe", "00 A4 04 00 02 3F 00 00", true, 2, 256},
    {"TooShort", "00 A4 04", false, 0, -1},
    {"ExtendedLength", "00 B0 00 00 00 01 00", false, 0, -1},
    {"LengthByteTooLarge", "00 A4 04 00 05 01 02", false, 0, -1},
    {"OneByteTooMany", "00 A4 04 00 01 01 02 03", false, 0, -1},
};
// clang-format on

class CommandTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandTest, IsTakenApartOrRefused) {
  const Bytes apdu = Hex(GetParam().apdu);
  const auto c = ParseCommand(apdu.data(), apdu.size());
  // A refused command has no parts to check, so the test ends on the next line; reading on would
  // dereference an empty optional.
  ASSERT_EQ(c.has_value(), GetParam().valid);
  if (!c) return;
  EXPECT_EQ(c->lc, GetParam().lc);
  // Presence is compared first, because a command without Le differs from one whose Le byte is 00,
  // which asks for 256.
  EXPECT_EQ(c->le.has_value(), GetParam().le >= 0);
  if (c->le) {
    EXPECT_EQ(*c->le, static_cast<size_t>(GetParam().le));
  }
  if (c->lc != 0) {
    // The data is a pointer into the caller's buffer behind the four header bytes and Lc, not a
    // copy, so the buffer must outlive the parsed command. With no data the pointer is left
    // unchecked.
    EXPECT_EQ(c->data, apdu.data() + 5);
  }
}

INSTANTIATE_TEST_SUITE_P(Apdus, CommandTest, ::testing::ValuesIn(kCommands),
                         [](const ::testing::TestParamInfo<CommandCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace corvane::pcsc
