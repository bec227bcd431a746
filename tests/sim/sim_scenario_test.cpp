// Scenario files and control lines: what is taken, and the messages for what
// is refused (file, field and problem).
#include <gtest/gtest.h>

#include <filesystem>

#include "sim/scenario/scenario.h"
#include "sim/simulation.h"
#include "tests/sim/model_test_support.h"

namespace corvane::sim {
namespace {

// The server test expects the list reply "transport iso14443b present", then "tag iso15693
// present", from this same built-in scenario, so the number of cards, their order and their
// technologies matter beyond this test.
TEST(Scenario, BuiltInHoldsTheDemoCardAndTag) {
  Scenario s = DefaultScenario();
  // An assertion rather than an expectation, because cards[0] and cards[1] are indexed below and a
  // short list has to end the test here.
  ASSERT_EQ(s.cards.size(), 2u);
  const Card& card = s.cards[0];
  EXPECT_EQ(card.technology(), Technology::kIso14443B);
  ASSERT_TRUE(card.as<TypeBCard>());
  // In a type B card's protocol info, the lowest bit of the second byte says that the card follows
  // ISO 14443-4. Only that bit is fixed here; the byte's other bits may change freely.
  EXPECT_EQ(card.as<TypeBCard>()->protocol_info[1] & 0x01, 1);
  ASSERT_TRUE(card.calypso());
  EXPECT_EQ(std::string(card.calypso()->name.begin(), card.calypso()->name.end()), "1TIC.ICA");
  // The demo's file table: SFI and record count.
  const std::pair<uint8_t, size_t> table[] = {{0x02, 1}, {0x07, 1}, {0x06, 1}, {0x1E, 1}, {0x09, 4}, {0x08, 3},
                                              {0x1D, 1}, {0x0A, 1}, {0x0B, 1}, {0x0C, 1}, {0x0D, 1}};
  // Each row must be found in the card, but a file the card has beyond the table goes unnoticed.
  // For {0x09, 4} the loop looks up SFI 0x09, wants 4 records and then checks that each is 29
  // bytes long.
  for (auto [sfi, records] : table) {
    // Points into the card's own file list, which is why the loop below takes its elements by
    // reference. It stays null when no file has the SFI, and the assertion after the loop stops
    // the test before it is used.
    const CalypsoFile* file = nullptr;
    for (const auto& f : card.calypso()->files)
      if (f.sfi == sfi) file = &f;
    // A uint8_t would be streamed as a character, so the SFI is widened to print as a number.
    ASSERT_NE(file, nullptr) << int{sfi};
    ASSERT_EQ(file->records.size(), records) << int{sfi};
    for (const auto& r : file->records) EXPECT_EQ(r.size(), 29u);
  }
  EXPECT_EQ(s.cards[1].technology(), Technology::kIso15693);
  ASSERT_TRUE(s.cards[1].as<Iso15693Card>());
  EXPECT_EQ(s.cards[1].as<Iso15693Card>()->blocks.size(), 28u);
}

TEST(Scenario, EveryShippedScenarioLoads) {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(CORVANE_SIM_SCENARIOS)) {
    if (entry.path().extension() != ".json") continue;
    // A file that fails to load is named in the failure output, which otherwise would show only
    // the loop's line.
    SCOPED_TRACE(entry.path().string());
    // An expectation lets the loop go on, so one run reports all the files that fail.
    EXPECT_NO_THROW(LoadScenarioFile(entry.path().string()));
    ++count;
  }
  // A directory with no scenarios in it would pass the loop without checking anything. The floor
  // of five catches that, and leaves room to add files without touching the test.
  EXPECT_GE(count, 5u);
}

TEST(Scenario, MissingFileIsNamed) {
  try {
    LoadScenarioFile("/nonexistent/x.json");
    // Reached only if the load did not throw. An exception of another type is not caught below,
    // and the test framework reports it as a failure.
    FAIL();
  } catch (const ScenarioError& e) {
    // The whole text is compared, including the system's own wording for a missing file after the
    // last colon.
    EXPECT_STREQ(e.what(), "/nonexistent/x.json: cannot be read: No such file or directory");
  }
}

struct BadScenario {
  // A std::string, since some cases hold a NUL byte in the middle. Those are written with the s
  // suffix, which keeps the literal's full length; a plain literal would end at the first NUL.
  std::string json;
  // Only the start of the expected message, so an entry can stop before details that may vary,
  // such as a column number. It must not be empty, because every refusal starts with an empty
  // string.
  const char* message;
};
// Shown by name when a case fails, instead of as raw bytes (a NUL as \0).
void PrintTo(const BadScenario& c, std::ostream* os) {
  for (char ch : c.json) *os << (ch == '\0' ? std::string("\\0") : std::string(1, ch));
}

using namespace std::string_literals;

// A message is the file name, the path of the field and the problem. List positions in a path
// count from 0: with files [{"sfi": 7}, {"sfi": "07"}] both values mean 7, and the second file,
// files[1], is blamed. Byte offsets count from 0 too, so the NUL after "{}" is byte 2, while the
// parser's columns count from 1, so the second brace in "{} {" is column 4.
const BadScenario kBadScenarios[] = {
    {"{", "s.json: not valid JSON"},
    {"[]", "s.json: (top level): expected an object"},
    {R"({"colour": 1})", "s.json: colour: unknown field"},
    {R"({"reader": {"serial": "12 34 56"}})", "s.json: reader.serial: expected 4 bytes, got 3"},
    {R"({"reader": {"serial": "12 34 5G 78"}})", "s.json: reader.serial: expected hex bytes"},
    {R"({"reader": {"selector0": "00", "product_id": 75}})", "s.json: reader.selector0: give either"},
    {R"({"reader": {"firmware": {"date": "2011-13-01"}}})", "s.json: reader.firmware.date: expected a date"},
    {R"({"reader": {"firmware": {}, "firmware_text": {}}})", "s.json: reader: give only one of"},
    {R"({"reader": {"firmware_text": {"version": "1234567890123"}}})",
     "s.json: reader.firmware_text.version: at most 12 characters"},
    {R"({"reader": {"sam_slots": [15]}})", "s.json: reader.sam_slots[0]: must be at most 14"},
    {R"({"devices": {"USB1": {"serial": 5}}})", "s.json: devices.USB1.serial: expected a string"},
    {R"({"cards": {}})", "s.json: cards: expected a list"},
    {R"({"cards": [{}]})", "s.json: cards[0]: missing field \"technology\""},
    {R"({"cards": [{"technology": "iso14443z"}]})", "s.json: cards[0].technology: unknown technology"},
    {R"({"cards": [{"technology": "iso14443a", "uid": "01 02 03 04 05"}]})",
     "s.json: cards[0].uid: a type A UID has 4, 7 or 10 bytes"},
    {R"({"cards": [{"technology": "iso14443b", "sak": "20"}]})",
     "s.json: cards[0].sak: unknown field for a iso14443b card"},
    {R"({"cards": [{"technology": "iso14443a", "sak": 256}]})", "s.json: cards[0].sak: must be at most 255"},
    {R"({"cards": [{"technology": "iso14443a", "enter_ms": -1}]})", "s.json: cards[0].enter_ms: must not be negative"},
    {R"({"cards": [{"technology": "iso14443a", "enter_ms": 100, "leave_ms": 100}]})",
     "s.json: cards[0].leave_ms: must be later than enter_ms"},
    {R"({"cards": [{"name": "x", "technology": "st_sri"}, {"name": "x", "technology": "ask_cts"}]})",
     "s.json: cards[1].name: another card has this name"},
    {R"({"cards": [{"name": "two words", "technology": "st_sri"}]})", "s.json: cards[0].name: a card name is one word"},
    {R"({"cards": [{"technology": "felica", "rates": [300]}]})",
     "s.json: cards[0].rates[0]: a FeliCa rate is 212 or 424"},
    {R"({"cards": [{"technology": "iso15693", "block_size": 4, "blocks": ["01 02 03 04", "01 02 03"]}]})",
     "s.json: cards[0].blocks[1]: expected 4 bytes, got 3"},
    {R"({"cards": [{"technology": "iso15693", "blocks": [], "block_count": 3}]})",
     "s.json: cards[0]: give blocks or block_count, not both"},
    {R"({"cards": [{"technology": "iso14443b", "calypso": {"serial": "01"}}]})",
     "s.json: cards[0].calypso.serial: expected 8 bytes, got 1"},
    {R"({"cards": [{"technology": "iso14443b", "calypso": {"files": [{"sfi": 31}]}}]})",
     "s.json: cards[0].calypso.files[0].sfi: a short file identifier is 1 to 30"},
    {R"({"cards": [{"technology": "iso14443b", "calypso": {"files": [{"sfi": 7}, {"sfi": "07"}]}}]})",
     "s.json: cards[0].calypso.files[1].sfi: the same file appears twice"},
    {R"({"cards": [{"technology": "iso14443b", "calypso": {"select_status": "90"}}]})",
     "s.json: cards[0].calypso.select_status: expected 2 bytes, got 1"},
    {R"({"faults": [{"kind": "explode"}]})", "s.json: faults[0].kind: unknown fault kind (bad_check, "},
    {R"({"faults": [{"code": 8}]})", "s.json: faults[0]: missing field \"kind\""},
    {R"({"faults": [{"kind": "silence", "request": 0}]})", "s.json: faults[0].request: requests are counted from 1"},
    {R"({"faults": [{"kind": "truncate_header", "bytes": 7}]})",
     "s.json: faults[0].bytes: a truncated header keeps 1 to 6 bytes"},
    {R"({"faults": [{"kind": "silence", "when": 3}]})", "s.json: faults[0].when: unknown field"},
    // What the JSON library itself refuses still names the field it was reading.
    {R"({"cards": [{"technology": "iso14443a", "enter_ms": 1e400}]})",
     "s.json: cards[0].enter_ms: number overflow parsing '1e400'"},
    {R"({"reader": {"sam_slots": [0, 1, -1e400]}})", "s.json: reader.sam_slots[2]: number overflow parsing '-1e400'"},
    {R"({"cards": [{"technology": "st_sri"}, {"technology": "iso14443a", "mifare_classic": {"values": {"5": 1e999}}}]})",
     "s.json: cards[1].mifare_classic.values.5: number overflow"},
    {"1e400", "s.json: number overflow parsing '1e400'"},
    // A key given twice in one object: the parser would keep one of them.
    {R"({"cards": [], "cards": [{"technology": "st_sri"}]})", "s.json: cards: given twice"},
    {R"({"reader": {"serial": "12 34 56 78", "serial": "87 65 43 21"}})", "s.json: reader.serial: given twice"},
    {R"({"cards": [{"technology": "st_sri"}, {"technology": "st_sri", "uid": "00", "technology": "ask_cts"}]})",
     "s.json: cards[1].technology: given twice"},
    {R"({"devices": {"SER1": {}, "SER1": {}}})", "s.json: devices.SER1: given twice"},
    // Nothing after the document, a NUL byte neither (the parser takes one
    // for the end of its input); plain text after it is bad JSON.
    {"{}\0"s, "s.json: byte 2: a NUL byte, which no scenario holds"},
    {"{\"cards\": []}\n\0{\"cards\": [{\"technology\": \"st_sri\"}]}"s,
     "s.json: byte 14: a NUL byte, which no scenario holds"},
    {"{\"description\": \"a\0b\"}"s, "s.json: byte 18: a NUL byte, which no scenario holds"},
    {R"({} {"cards": []})", "s.json: not valid JSON: parse error at line 1, column 4"},
    {R"({"cards": [{"technology": "st_sri"}, {"technology": "st_sri", "uid": tru}]})",
     "s.json: cards[1].uid: not valid JSON: parse error at line 1, column "},
    {R"({"cards": [{"technology": "st_sri"} {"technology": "st_sri"}]})",
     "s.json: cards[1]: not valid JSON: parse error at line 1, column "},
    {"{\"description\": \"caf\xE9\"}", "s.json: description: not valid JSON: parse error"},
    {R"({"reader": {"serial": "12 34 56 78"}, "faults": [{"kind": "late"}], "cards": [)",
     "s.json: cards[0]: not valid JSON: parse error"},
    // Numbers past the signed range are not negative ones.
    {R"({"cards": [{"technology": "iso14443a", "enter_ms": 18446744073709551615}]})",
     "s.json: cards[0].enter_ms: must be at most 4294967295"},
    {R"({"cards": [{"technology": "iso14443a", "mifare_classic": {"values": {"5": 18446744073709551615}}}]})",
     "s.json: cards[0].mifare_classic.values.5: expected a whole number from -2147483648 to 2147483647"},
};

class BadScenarioTest : public ::testing::TestWithParam<BadScenario> {};

TEST_P(BadScenarioTest, IsRefusedNamingFileFieldAndProblem) {
  const std::string refusal = ScenarioRefusal(GetParam().json);
  // An empty refusal means the scenario was accepted, which the failure output shows as "taken"
  // rather than as a blank.
  EXPECT_TRUE(refusal.starts_with(GetParam().message)) << (refusal.empty() ? "taken" : refusal);
}

// Cases are numbered by their position in the table, so an entry inserted in the middle shifts the
// test names of those after it.
INSTANTIATE_TEST_SUITE_P(Cases, BadScenarioTest, ::testing::ValuesIn(kBadScenarios));

TEST(Scenario, ValuesAsHexTextOrNumbers) {
  // A JSON number is taken by value and a string as hex: 32 gives 0x20, 27266 gives 0x6A82, and
  // "4B" gives 0x4B. Hex bytes may be split by colons or by spaces, and the "hex:" prefix makes a
  // name out of raw bytes.
  Scenario s = ParseScenario(R"({"cards": [{"technology": "iso14443a", "sak": 32, "uid": "04:a2:3b:91"},
      {"technology": "iso14443b", "calypso": {"name": "hex:A0 00 00 04 04", "select_status": 27266}}],
      "faults": [{"kind": "bad_check", "code": "4B", "count": 0, "repeats": true}]})",
                             "s.json");
  ASSERT_TRUE(s.cards[0].as<TypeACard>());
  EXPECT_EQ(s.cards[0].as<TypeACard>()->sak, 0x20);
  EXPECT_EQ(s.cards[0].as<TypeACard>()->uid, (Bytes{0x04, 0xA2, 0x3B, 0x91}));
  // A card without a name is called after its position counted from 1, unlike the positions in
  // error messages, which count from 0.
  EXPECT_EQ(s.cards[0].name, "card1");
  EXPECT_EQ(s.cards[1].name, "card2");
  ASSERT_TRUE(s.cards[1].calypso());
  EXPECT_EQ(s.cards[1].calypso()->name, (Bytes{0xA0, 0x00, 0x00, 0x04, 0x04}));
  EXPECT_EQ(s.cards[1].calypso()->select_status, 0x6A82);
  ASSERT_EQ(s.faults.size(), 1u);
  EXPECT_EQ(*s.faults[0].code, 0x4B);
  // A count of 0 is kept as given, whereas a request number of 0 is refused in the table above.
  EXPECT_EQ(s.faults[0].count, 0u);
  EXPECT_TRUE(s.faults[0].repeats);
}

TEST(Scenario, DeviceIdentityStartsFromTheReader) {
  Scenario s =
      ParseScenario(R"({"reader": {"product_id": "52"}, "devices": {"USB1": {"serial": "DE AD BE EF"}}})", "s.json");
  const ReaderIdentity& usb1 = s.IdentityOf("USB1");
  EXPECT_EQ(usb1.serial, (std::array<uint8_t, 4>{0xDE, 0xAD, 0xBE, 0xEF}));
  // The first four bytes are USB1's own serial and the fifth is the product id set on the reader.
  // The selector therefore has to be built after the device's fields are laid over the reader's;
  // building it earlier would leave the reader's serial in it.
  EXPECT_EQ(usb1.selector0, (Bytes{0xDE, 0xAD, 0xBE, 0xEF, 0x52, 0x05, 0x21, 0x00, 0x00, 0x00}));
  // USB0 has no entry under devices, so it gets the reader's identity, here with the default
  // serial. The serial given for USB1 must not leak into it.
  EXPECT_EQ(s.IdentityOf("USB0").serial, (std::array<uint8_t, 4>{0x12, 0x34, 0x56, 0x78}));
}

TEST(FaultWords, ControlLineFields) {
  // The first word is the kind, and the others are key=value pairs in any order, except repeats,
  // which stands alone.
  FaultRule f = ParseFaultWords({"late", "code=0x4B", "delay_ms=900", "count=2", "repeats", "device=USB1"});
  EXPECT_EQ(f.kind, FaultKind::kLate);
  EXPECT_EQ(*f.code, 0x4B);
  EXPECT_EQ(f.delay_ms, 900u);
  EXPECT_EQ(f.count, 2u);
  EXPECT_TRUE(f.repeats);
  EXPECT_EQ(f.device, "USB1");
  EXPECT_EQ(*ParseFaultWords({"silence", "request=3"}).request, 3u);
  // clang-format off
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{}, {"nonsense"}, {"silence", "code"}, {"silence", "code=x"}, {"silence", "count=-1"},
        {"silence", "colour=1"}, {"silence", "code=300"}}) {
    // Refused in turn: no words at all, an unknown kind, a key without a value, a value that is no
    // number, a negative count, an unknown key, and a code too large for a byte. The empty list
    // has no last word to print, hence the check before back().
    EXPECT_THROW(ParseFaultWords(bad), ScenarioError) << (bad.empty() ? "" : bad.back());
  }
  // clang-format on
}

// The commands share one simulation, so each reply depends on the lines before it and their order
// cannot be changed freely.
TEST(Control, PlaceRemoveListFaultStatus) {
  Scenario s = ParseScenario(R"({"cards": [{"name": "pass", "technology": "iso14443b", "present": false}]})", "s.json");
  Simulation sim(s, {"SER1", "USB0"});
  bool quit = false;
  EXPECT_EQ(sim.Control("list", 0, quit), "pass iso14443b absent\nok 1 cards\n");
  EXPECT_EQ(sim.Control("place pass", 0, quit), "ok placed pass\n");
  // Spaces around a command are ignored, and the list now shows the effect of the place command.
  EXPECT_EQ(sim.Control("  list  ", 0, quit), "pass iso14443b present\nok 1 cards\n");
  EXPECT_EQ(sim.Control("remove pass", 0, quit), "ok removed pass\n");
  EXPECT_TRUE(sim.Control("list", 0, quit).find("absent") != std::string::npos);
  EXPECT_EQ(sim.Control("fault silence code=75 device=USB0", 0, quit), "ok fault silence\n");
  // The faults figure counts the rules waiting on a device, not faults that have happened: it is 1
  // while requests is still 0. The rule named USB0, so SER1 stays at 0.
  EXPECT_EQ(sim.Control("status", 0, quit), "SER1 requests=0 faults=0\nUSB0 requests=0 faults=1\nok\n");
  EXPECT_EQ(sim.Control("fault clear", 0, quit), "ok faults cleared\n");
  EXPECT_EQ(sim.Control("status", 0, quit), "SER1 requests=0 faults=0\nUSB0 requests=0 faults=0\nok\n");
  // No command so far may have set the flag, so the true value checked at the end can only come
  // from quit.
  EXPECT_FALSE(quit);
  EXPECT_EQ(sim.Control("quit", 0, quit), "ok bye\n");
  EXPECT_TRUE(quit);
}

TEST(Control, MistakesAreExplained) {
  Simulation sim(DefaultScenario(), {"SER1"});
  bool quit = false;
  const std::pair<const char*, const char*> cases[] = {
      {"place", "error: usage: place NAME\n"},
      {"place nobody", "error: no card named \"nobody\" (see \"list\")\n"},
      {"remove a b", "error: usage: remove NAME\n"},
      {"fault", "error: fault: give a kind"},
      {"fault explode", "error: fault: kind: unknown fault kind"},
      {"fault silence device=USB7", "error: fault: no device named \"USB7\"\n"},
      {"jump", "error: unknown command \"jump\" (try \"help\")\n"},
  };
  // rfind with position 0 matches only at the start, which makes this a prefix test. Replies
  // written without a final newline, such as "error: fault: give a kind", may go on with more
  // text.
  for (auto [line, reply] : cases) EXPECT_EQ(sim.Control(line, 0, quit).rfind(reply, 0), 0u) << line;
  // Three of the refused lines were fault commands, and none of them may leave a rule behind.
  EXPECT_EQ(sim.Control("status", 0, quit), "SER1 requests=0 faults=0\nok\n");
  std::string help = sim.Control("help", 0, quit);
  EXPECT_NE(help.find("place NAME"), std::string::npos);
  // Even a reply of many lines closes with an ok line, by which a client reading from the socket
  // can tell that it is complete.
  EXPECT_EQ(help.substr(help.size() - 3), "ok\n");
  EXPECT_FALSE(quit);
}

}  // namespace
}  // namespace corvane::sim
