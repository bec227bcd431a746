// The ISO/IEC 7816-4 commands of the simulated ISO/IEC 14443-4 cards and
// security modules: each case a run of command APDUs after a discovery and
// the response (data, then the status word) each must get.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "sim/cards/iso7816_card.h"
#include "tests/sim/model_test_support.h"

namespace corvane::sim {
namespace {

// Data of a request 75 that looks for type B cards only: the pair 02 02 names the kind and the
// closing 00 ends the list. Discover() lists kinds 01, 02 and 03 in the same form.
const Bytes kTypeBList = {0x50, 0x50, 0x00, 0x02, 0x02, 0x00};
// Request code that carries an APDU to the card in a type B frame. The tests also use 18 for type
// A, 28 for type BI and 31 for either of types A and B.
constexpr uint8_t kTypeBTransceive = 23;

// A type B card whose application has two record files (one with an
// identifier), a transparent file with a short identifier and one without.
const char kCard[] = R"({"cards": [{"name": "card", "technology": "iso14443b",
  "calypso": {"name": "1TIC.ICA", "files": [
    {"sfi": 7, "fid": "2010", "records": ["01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D", "AA BB"]},
    {"sfi": 9, "records": ["11", "22", "33"]},
    {"sfi": 30, "fid": "2F00", "binary": "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F 20 21 22 23 24 25 26 27"},
    {"fid": "2F10", "binary": "C0 C1 C2 C3 C4 C5 C6 C7 C8 C9 CA CB CC CD CE CF"}]}}]})";

// Response data of a selected application, without the status word. 6F 22 announces 34 bytes, so
// the whole is 36 bytes, the 24 (hex) in the "61 24" of the GET RESPONSE cases. Scenarios with an
// empty "calypso" object expect these same bytes, so the text also pins the default name and
// serial number; a change to either default has to be carried over here.
const std::string kFci =
    "6F 22 84 08 31 54 49 43 2E 49 43 41 A5 16 BF 0C 13 C7 08 00 00 00 00 1A 2B 3C 4D 53 07 06 29 13 08 10 11 01";
// SELECT by name: P1 04, Lc 08, the eight characters of 1TIC.ICA, then Le 00 to ask for the
// response data. With P2 0C and no Le, as in SelectionWithoutResponseData, the status word comes
// back alone.
const std::string kSelectApplication = "00 A4 04 00 08 31 54 49 43 2E 49 43 41 00";
// Must stay equal to the first record of SFI 7 in kCard. Its 29 bytes are the 1D in the "6C 1D"
// that a READ RECORD with Le 10 gets.
const std::string kRecord1 = "01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D";

// One command and what must come back; the command "discover" finds the
// card anew instead.
struct Step {
  // Hex text of the whole command, or the word "discover". READ RECORD holds the SFI in the upper
  // five bits of P2 above the value 4: 3C is 7 * 8 + 4, 4C is 9 * 8 + 4, and 04 alone means the
  // current file. READ BINARY takes the SFI in P1 as 80 + SFI, so 9E is file 30, and the offset in
  // P2: offset 24 (hex) in the 40-byte file leaves 4 bytes, so Le 08 yields these four and 62 82.
  std::string apdu;
  // Data followed by the two status bytes, as hex text. When the data wait for GET RESPONSE, 61 is
  // followed by the count still to fetch: of 36 bytes, a fetch of 10 (hex) takes 16 and leaves 20,
  // hence "61 14". A "discover" step leaves this empty, and it is not compared.
  std::string response;
};

// One scenario and the commands sent to its first card. The name becomes part of the GoogleTest
// name, so it has to be unique in kCases and made of letters, digits or underscores.
struct ApduCase {
  const char* name;
  const char* scenario;
  // Run in order on one model, so what a step leaves behind counts for the next: the selection,
  // the current file, data not yet fetched, and the uses left of a status fault. With a count of
  // 2, the first two reads get 65 81 and the third gets the record; a count of 0 never runs out.
  std::vector<Step> steps;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ApduCase. A failing case is then shown by its name and not as a dump of the struct's bytes.
void PrintTo(const ApduCase& c, std::ostream* os) { *os << c.name; }

// Text that does not parse fails the test, with the text in the message, and gives empty bytes so
// that the caller can go on. It has to be EXPECT here: GoogleTest's ASSERT macros return without a
// value and do not compile in a function that returns one.
Bytes Hex(const std::string& text) {
  auto b = ParseHex(text);
  EXPECT_TRUE(b) << text;
  return b.value_or(Bytes{});
}

// clang-format off
const ApduCase kCases[] = {
    {"SelectionByWholeName", kCard, {{kSelectApplication, kFci + " 90 00"}}},
    {"SelectionByTheNamesStart", kCard, {{"00 A4 04 00 04 31 54 49 43 00", kFci + " 90 00"}}},
    {"SelectionWithoutResponseData", kCard, {{"00 A4 04 0C 08 31 54 49 43 2E 49 43 41", "90 00"}}},
    {"UnknownNameIsNotFound", kCard, {{"00 A4 04 00 03 41 42 43 00", "6A 82"}}},
    {"SelectionByNameWithoutName", kCard, {{"00 A4 04 00 00", "67 00"}}},
    {"SelectionOfTheNextOccurrence", kCard, {{"00 A4 04 02 08 31 54 49 43 2E 49 43 41 00", "6A 82"}}},
    {"MasterFileByIdentifier", kCard, {{"00 A4 00 00 02 3F 00 00", kFci + " 90 00"}}},
    {"MasterFileWithoutData", kCard, {{"00 A4 00 0C", "90 00"}}},
    {"FileByIdentifierAnswersItsControlParameters", kCard,
     {{kSelectApplication, kFci + " 90 00"}, {"00 A4 02 00 02 20 10 00", "62 0A 82 01 02 83 02 20 10 88 01 38 90 00"}}},
    {"TransparentFileTellsItsSize", kCard,
     {{"00 A4 00 00 02 2F 10 00", "62 0B 82 01 01 83 02 2F 10 80 02 00 10 90 00"}}},
    {"UnknownFileIsNotFound", kCard, {{"00 A4 02 00 02 20 99 00", "6A 82"}}},
    {"SelectionParameterOutOfRange", kCard, {{"00 A4 08 00 02 3F 00", "6A 86"}}},
    {"RecordBySfi", kCard, {{kSelectApplication, kFci + " 90 00"}, {"00 B2 01 3C 00", kRecord1 + " 90 00"}}},
    {"RecordOfTheCurrentFile", kCard,
     {{kSelectApplication, kFci + " 90 00"}, {"00 A4 02 0C 02 20 10", "90 00"}, {"00 B2 02 04 00", "AA BB 90 00"}}},
    {"RecordReadByItsLength", kCard, {{kSelectApplication, kFci + " 90 00"}, {"00 B2 02 3C 02", "AA BB 90 00"}}},
    {"RecordWithoutLeTakesTheRecord", kCard, {{kSelectApplication, kFci + " 90 00"}, {"00 B2 01 4C", "11 90 00"}}},
    {"RecordShorterLeIsToldTheLength", kCard, {{kSelectApplication, kFci + " 90 00"}, {"00 B2 01 3C 10", "6C 1D"}}},
    {"RecordBeforeAnySelection", kCard, {{"00 B2 01 3C 00", "69 85"}}},
    {"RecordThatDoesNotExist", kCard, {{kSelectApplication, kFci + " 90 00"}, {"00 B2 03 3C 00", "6A 83"}}},
    {"RecordZero", kCard, {{kSelectApplication, kFci + " 90 00"}, {"00 B2 00 3C 00", "6A 83"}}},
    {"RecordOfAnUnknownSfi", kCard, {{kSelectApplication, kFci + " 90 00"}, {"00 B2 01 44 00", "6A 82"}}},
    {"RecordWithoutCurrentFile", kCard, {{kSelectApplication, kFci + " 90 00"}, {"00 B2 01 04 00", "69 86"}}},
    {"RecordOfATransparentFile", kCard, {{kSelectApplication, kFci + " 90 00"}, {"00 B2 01 F4 00", "69 81"}}},
    {"RecordWithDataIsTheWrongLength", kCard, {{kSelectApplication, kFci + " 90 00"}, {"00 B2 01 3C 01 00", "67 00"}}},
    {"RecordsFromP1OnAreNotTaken", kCard, {{kSelectApplication, kFci + " 90 00"}, {"00 B2 01 3D 00", "6A 86"}}},
    {"BinaryBySfi", kCard,
     {{kSelectApplication, kFci + " 90 00"},
      {"00 B0 9E 00 00", "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D "
                         "1E 1F 20 21 22 23 24 25 26 27 90 00"}}},
    {"BinaryOfTheCurrentFileAtAnOffset", kCard,
     {{"00 A4 00 0C 02 2F 10", "90 00"}, {"00 B0 00 04 08", "C4 C5 C6 C7 C8 C9 CA CB 90 00"}}},
    {"BinaryEndingBeforeLe", kCard, {{kSelectApplication, kFci + " 90 00"}, {"00 B0 9E 24 08", "24 25 26 27 62 82"}}},
    {"BinaryOffsetBeyondTheFile", kCard, {{kSelectApplication, kFci + " 90 00"}, {"00 B0 9E 30 01", "6B 00"}}},
    {"BinaryOfARecordFile", kCard, {{kSelectApplication, kFci + " 90 00"}, {"00 B0 87 00 00", "69 81"}}},
    {"BinaryWithoutCurrentFile", kCard, {{kSelectApplication, kFci + " 90 00"}, {"00 B0 00 00 00", "69 86"}}},
    {"UnknownInstruction", kCard, {{"00 20 00 00", "6D 00"}}},
    {"ReaderClassIsNoCardClass", kCard, {{"FF CA 00 00 00", "6E 00"}}},
    {"LengthByteThatDoesNotMatch", kCard, {{"00 A4 04 00 08 31", "67 00"}}},
    {"ExtendedLength", kCard, {{"00 B2 01 3C 00 00 00", "67 00"}}},
    {"TooShortForAHeader", kCard, {{"00 B2", "67 00"}}},
    {"DiscoveryForgetsTheSelection", kCard,
     {{kSelectApplication, kFci + " 90 00"}, {"discover", ""}, {"00 B2 01 3C 00", "69 85"}}},
    {"GetResponseWithNothingToFetch", kCard, {{"00 C0 00 00 00", "69 85"}}},

    {"ResponseDataWaitForGetResponse",
     R"({"cards": [{"technology": "iso14443b", "get_response": true, "calypso": {}}]})",
     {{kSelectApplication, "61 24"}, {"00 C0 00 00 24", kFci + " 90 00"}, {"00 C0 00 00 00", "69 85"}}},
    {"GetResponseInParts",
     R"({"cards": [{"technology": "iso14443b", "get_response": true, "calypso": {}}]})",
     {{kSelectApplication, "61 24"},
      {"00 C0 00 00 10", "6F 22 84 08 31 54 49 43 2E 49 43 41 A5 16 BF 0C 61 14"},
      {"00 C0 00 00 00", "13 C7 08 00 00 00 00 1A 2B 3C 4D 53 07 06 29 13 08 10 11 01 90 00"}}},
    {"AnotherCommandDropsWhatWasNotFetched",
     R"({"cards": [{"technology": "iso14443b", "get_response": true, "calypso": {}}]})",
     {{kSelectApplication, "61 24"}, {"00 20 00 00", "6D 00"}, {"00 C0 00 00 00", "69 85"}}},
    {"StatusWordsAloneNeedNoGetResponse",
     R"({"cards": [{"technology": "iso14443b", "get_response": true, "calypso": {}}]})",
     {{"00 A4 04 0C 08 31 54 49 43 2E 49 43 41", "90 00"}}},

    {"FixedAnswerOfTheScenario",
     R"({"cards": [{"technology": "iso14443b", "calypso": {},
                    "apdus": [{"request": "00 CA 9F 7F 00", "response": "9F 7F 02 4A 10 90 00"},
                              {"request": "00 A4 04 00 08 31 54 49 43 2E 49 43 41 00", "response": "62 83"}]}]})",
     {{"00 CA 9F 7F 00", "9F 7F 02 4A 10 90 00"}, {kSelectApplication, "62 83"}, {"00 CA 9F 7F 01", "6D 00"}}},
    {"StatusFaultFiresItsCount",
     R"({"cards": [{"technology": "iso14443b", "calypso": {"files": [{"sfi": 9, "records": ["11"]}]},
                    "status_faults": [{"ins": "B2", "status": "6581", "count": 2}]}]})",
     {{kSelectApplication, kFci + " 90 00"},
      {"00 B2 01 4C 00", "65 81"},
      {"00 B2 01 4C 00", "65 81"},
      {"00 B2 01 4C 00", "11 90 00"}}},
    {"StatusFaultOnEveryCommand",
     R"({"cards": [{"technology": "iso14443b", "calypso": {}, "status_faults": [{"status": "6400", "count": 0}]}]})",
     {{kSelectApplication, "64 00"}, {"00 84 00 00 08", "64 00"}, {"discover", ""}, {kSelectApplication, "64 00"}}},
    {"CardWithoutApplication",
     R"({"cards": [{"technology": "iso14443a", "sak": "20"}]})",
     {{kSelectApplication, "6A 82"}, {"00 A4 00 00 02 3F 00 00", "6A 82"}, {"00 B2 01 3C 00", "69 85"}}},
};
// clang-format on

class ApduTest : public ModelTest, public ::testing::WithParamInterface<ApduCase> {
 protected:
  // The code of the transceive that reaches the scenario's first card.
  uint8_t Transceive() const {
    // Reads the field that Load() made, so Load() has to come first and the scenario needs at
    // least one card. Cards after the first are never addressed by the cases.
    const Card& c = field_->card(0);
    if (c.type_a()) return 18;
    if (c.as<TypeBICard>()) return 28;
    // Whatever is neither type A nor type BI gets the type B frame; a case with a card of another
    // family would need its own branch above.
    return kTypeBTransceive;
  }
  // Lists several kinds at once, so one request serves the type A and the type B scenarios alike.
  // A failed ASSERT returns from this helper only: the failure is recorded, and the calling test
  // goes on with its steps.
  void Discover() {
    const Answer found = Do(75, 0, {0x50, 0x50, 0x00, 0x01, 0x01, 0x02, 0x02, 0x03, 0x03, 0x00});
    ASSERT_EQ(found.status, 0x9000);
  }
};

// Each case starts from a fresh model with the card activated but nothing selected, which is why a
// record read as the first step expects 69 85. Commands take the same path as a host's request,
// through Do() and the transceive code, so the reader's handling is tested along with the card's.
TEST_P(ApduTest, EachCommandGetsItsResponse) {
  Load(GetParam().scenario);
  Discover();
  for (const Step& step : GetParam().steps) {
    // Adds the command to every failure message of this step, since the comparison below shows
    // only the responses.
    SCOPED_TRACE(step.apdu);
    // Handled before Hex(), which would fail on the word. Discover() checks the status itself, so
    // the step has no response to compare.
    if (step.apdu == "discover") {
      Discover();
      continue;
    }
    // The model returns the card's data and its status word apart; they are joined again below,
    // high byte of the status first. For the second record of SFI 7, data AA BB and status 0x9000
    // become AA BB 90 00.
    const Answer a = Do(Transceive(), 0, Hex(step.apdu));
    Bytes got = a.data;
    got.push_back(static_cast<uint8_t>(a.status >> 8));
    got.push_back(static_cast<uint8_t>(a.status));
    // Both sides go through FormatHex, so a mismatch prints as readable hex, and the spacing used
    // in the tables does not matter.
    EXPECT_EQ(FormatHex(got), FormatHex(Hex(step.response)));
  }
}

INSTANTIATE_TEST_SUITE_P(Cards, ApduTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ApduCase>& info) { return std::string(info.param.name); });

// Challenges are not fixed bytes, so they cannot stand in kCases: only their length, their status
// and the fact that two in a row differ can be checked.
TEST_F(ModelTest, ChallengesHaveTheLengthAskedForAndDiffer) {
  Load(kCard);
  ASSERT_EQ(Do(75, 0, kTypeBList).status, 0x9000);
  const Answer first = Do(kTypeBTransceive, 0, Hex("00 84 00 00 08"));
  const Answer second = Do(kTypeBTransceive, 0, Hex("00 84 00 00 08"));
  EXPECT_EQ(first.status, 0x9000);
  EXPECT_EQ(first.data.size(), 8u);
  // Holds only if the source of the challenges moves on between two identical requests; a
  // generator started anew for each request would fail here.
  EXPECT_NE(first.data, second.data);
  EXPECT_EQ(Do(kTypeBTransceive, 0, Hex("00 84 00 00 00")).data.size(), 256u) << "Le 00: 256 bytes";
  EXPECT_EQ(Do(kTypeBTransceive, 0, Hex("00 84 00 00")).status, 0x6700) << "no Le";
  // P1 is 01 here; the length is the one accepted above, so the refusal comes from the parameter
  // alone.
  EXPECT_EQ(Do(kTypeBTransceive, 0, Hex("00 84 01 00 08")).status, 0x6A86);
}

// What the reader answers before the card does: no card activated, a frame
// of another technology, a card that left, one without ISO/IEC 14443-4.
TEST_F(ModelTest, TransceivesReachOnlyTheActivatedCardOfTheirTechnology) {
  // The order of the checks matters, as each relies on the activation state left by the one
  // before.
  Load(kCard);
  const Bytes select = Hex(kSelectApplication);
  EXPECT_EQ(Do(kTypeBTransceive, 0, select).status, 0x6400) << "nothing discovered";
  ASSERT_EQ(Do(75, 0, kTypeBList).status, 0x9000);
  // A frame of the wrong technology is answered as if no card were there, yet the card stays
  // activated: the two requests after these succeed without another discovery.
  EXPECT_EQ(Do(18, 0, select).status, 0x6400) << "a type A frame";
  EXPECT_EQ(Do(28, 0, select).status, 0x6400) << "a type BI frame";
  EXPECT_EQ(Do(31, 0, select).status, 0x9000) << "the frame for either type";
  EXPECT_EQ(Do(kTypeBTransceive, 0, select).status, 0x9000);
  // The card is taken out and put back at the same time value, so it is in the field again but has
  // lost its activation. The model learns of this with the next transceive, which gets 0x6581 and
  // ends the activation; the one after it gets 0x6400, as before any discovery.
  field_->Remove(0);
  field_->Place(0, now_ms_);
  EXPECT_EQ(Do(kTypeBTransceive, 0, select).status, 0x6581) << "left and came back, not discovered again";
  EXPECT_EQ(Do(kTypeBTransceive, 0, select).status, 0x6400) << "and then none is activated";

  // A second Load() replaces the field and the model, so nothing of the type B card remains. In
  // ISO/IEC 14443-3, bit 0x20 of the SAK announces ISO/IEC 14443-4; 08 has it clear, while the 20
  // of CardWithoutApplication has it set and that card does answer commands.
  Load(R"({"cards": [{"technology": "iso14443a", "sak": "08"}]})");
  ASSERT_EQ(Do(75, 0, {0x50, 0x50, 0x00, 0x01, 0x01, 0x00}).status, 0x9000);
  // The discovery above succeeds, so the card is activated and the status differs from the 0x6400
  // of no card.
  EXPECT_EQ(Do(18, 0, select).status, 0x6581) << "no ISO/IEC 14443-4";
}

// The Calypso commands and the card's own commands share the selection.
TEST_F(ModelTest, CalypsoSelectionServesTheCardsRecordRead) {
  // Selects once through request 128 and once through a SELECT command, and reads the same record
  // by the other way each time.
  Load(kCard);
  ASSERT_EQ(Do(75, 0, kTypeBList).status, 0x9000);
  ASSERT_EQ(Do(128, 0x0400, {'1', 'T', 'I', 'C', '.', 'I', 'C', 'A'}).status, 0x9000);
  // Without the selection made by request 128 this read would get 0x6985, as in
  // RecordBeforeAnySelection.
  EXPECT_EQ(Do(kTypeBTransceive, 0, Hex("00 B2 02 3C 00")).data, Hex("AA BB"));
  EXPECT_EQ(Do(kTypeBTransceive, 0, Hex(kSelectApplication)).status, 0x9000);
  // The data {0, 2} name record 2 with length 0, and the record comes back whole; the 7 is the
  // file's SFI.
  EXPECT_EQ(Do(132, 7, {0, 2}, 0x0F).data, Hex("AA BB")) << "and the other way round";
}

// Modules sit in slots 0 and 2, and slot 1 is left empty on purpose for the checks of a missing
// module. The fault on instruction 8A has count 0, so it never runs out.
const char kModules[] = R"({"reader": {"sam_slots": [0, 2],
  "sam": {"atr": "3B 17 96 41 80 5A 00 00 00 07", "status_faults": [{"ins": "8A", "status": "6985", "count": 0}],
          "application": {"name": "SAM", "files": [{"sfi": 1, "records": ["5A 5A"]}]}}}})";

// Request 80 starts a module, 82 sends it a command and 81 stops it; the last argument of Do(),
// the control byte, gives the slot.
TEST_F(ModelTest, SecurityModulesStartWithTheirAnswerToResetAndTakeCommands) {
  Load(kModules);
  const Answer start = Do(80, 0, {}, 2);
  EXPECT_EQ(start.status, 0x9000);
  EXPECT_EQ(start.data, Hex("3B 17 96 41 80 5A 00 00 00 07"));
  EXPECT_EQ(Do(82, 0, Hex("00 A4 04 00 03 53 41 4D 00"), 2).status, 0x9000);
  // P2 0C is SFI 1: 1 * 8 + 4. The same command is sent again after the restart below, where it
  // must no longer find a selection.
  EXPECT_EQ(Do(82, 0, Hex("00 B2 01 0C 00"), 2).data, Hex("5A 5A"));
  EXPECT_EQ(Do(82, 0, Hex("80 8A 00 00 00"), 2).status, 0x6985) << "the module's status fault";
  EXPECT_EQ(Do(82, 0, Hex("80 84 00 00 08"), 2).data.size(), 8u);

  // Starting slot 2 leaves slot 0 as it was. A module that is there but not started gives 0x6400,
  // while a slot without a module gives 0x6F00 for the start and for a command.
  EXPECT_EQ(Do(82, 0, Hex("00 84 00 00 08"), 0).status, 0x6400) << "slot 0 not started";
  EXPECT_EQ(Do(80, 0, {}, 1).status, 0x6F00) << "no module in slot 1";
  EXPECT_EQ(Do(82, 0, Hex("00 84 00 00 08"), 1).status, 0x6F00);
  EXPECT_EQ(Do(80, 0, {}, 15).status, 0x6F00) << "15: no slot";

  // A new start forgets the selection; a stop leaves the module silent.
  ASSERT_EQ(Do(80, 0, {}, 2).status, 0x9000);
  // The restart succeeded, so 0x6985 comes from the module itself, which runs but has no
  // application selected.
  EXPECT_EQ(Do(82, 0, Hex("00 B2 01 0C 00"), 2).status, 0x6985);
  EXPECT_EQ(Do(81, 0, {}, 2).status, 0x9000);
  // A stopped module answers like one that was never started.
  EXPECT_EQ(Do(82, 0, Hex("00 84 00 00 08"), 2).status, 0x6400);
}

// An empty scenario still has a module in slot 0, with a default answer to reset. Its length must
// lie within 2 to kMaxModuleAtr bytes, and its first byte is 3B, the direct convention of ISO/IEC
// 7816-3.
TEST_F(ModelTest, ModulesHaveAnAnswerToResetTheLibraryTakes) {
  Load("{}");
  const Answer start = Do(80, 0, {}, 0);
  EXPECT_EQ(start.status, 0x9000);
  EXPECT_GE(start.data.size(), 2u);
  EXPECT_LE(start.data.size(), kMaxModuleAtr);
  EXPECT_EQ(start.data[0], 0x3B);
}

// Scenario fields of the commands that the parser refuses, with its message.
struct Refusal {
  // Becomes part of the test's name, under the same rules as the names in kCases.
  const char* name;
  // A whole scenario with one thing wrong in it, so that the message can only be about that field.
  const char* json;
  // The full text, compared character by character. It begins with "s.json: " because
  // ScenarioRefusal() parses under that file name, followed by the path to the field with list
  // indexes from 0: cards[0].apdus[1] is the second fixed answer of the first card.
  const char* message;
};
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

// clang-format off
const Refusal kRefusals[] = {
    {"FixedAnswerWithoutResponse", R"({"cards": [{"technology": "iso14443b", "apdus": [{"request": "00 B2 01 0C 00"}]}]})",
     "s.json: cards[0].apdus[0]: a fixed answer needs \"request\" and \"response\""},
    {"ResponseWithoutStatusWord", R"({"cards": [{"technology": "iso14443b", "apdus": [{"request": "00", "response": "90"}]}]})",
     "s.json: cards[0].apdus[0].response: expected 2 to 514 bytes, got 1"},
    {"TwoFixedAnswersToOneRequest", R"({"cards": [{"technology": "iso14443a", "apdus": [{"request": "00", "response": "90 00"},
                                                                                     {"request": "00", "response": "6A 82"}]}]})",
     "s.json: cards[0].apdus[1].request: another fixed answer has this request"},
    {"StatusFaultWithoutStatus", R"({"cards": [{"technology": "iso14443bi", "status_faults": [{"ins": "B2"}]}]})",
     "s.json: cards[0].status_faults[0]: missing field \"status\""},
    {"StatusFaultWithAnUnknownField", R"({"cards": [{"technology": "iso14443b", "status_faults": [{"status": "6581", "code": 1}]}]})",
     "s.json: cards[0].status_faults[0].code: unknown field"},
    {"CommandsOfAFelicaCard", R"({"cards": [{"technology": "felica", "get_response": true}]})",
     "s.json: cards[0].get_response: unknown field for a felica card"},
    {"FileWithoutAnyName", R"({"cards": [{"technology": "iso14443b", "calypso": {"files": [{"records": []}]}}]})",
     "s.json: cards[0].calypso.files[0]: missing field \"sfi\" (or \"fid\")"},
    {"FileNamedAsTheMasterFile", R"({"cards": [{"technology": "iso14443b", "calypso": {"files": [{"fid": "3F00"}]}}]})",
     "s.json: cards[0].calypso.files[0].fid: 3F00 is the master file's identifier"},
    {"TwoFilesOfOneIdentifier", R"({"cards": [{"technology": "iso14443b", "calypso": {"files": [{"fid": "2010"}, {"sfi": 2, "fid": "2010"}]}}]})",
     "s.json: cards[0].calypso.files[1].fid: another file has this identifier"},
    {"RecordsAndBinary", R"({"cards": [{"technology": "iso14443b", "calypso": {"files": [{"sfi": 1, "records": [], "binary": ""}]}}]})",
     "s.json: cards[0].calypso.files[0]: give records or binary, not both"},
    {"ModuleAnswerToResetTooLong", R"({"reader": {"sam": {"atr": "3B 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"}}})",
     "s.json: reader.sam.atr: expected 2 to 15 bytes, got 16"},
    {"ModuleWithAnUnknownField", R"({"reader": {"sam": {"calypso": {}}}})", "s.json: reader.sam.calypso: unknown field"},
    {"LoopbackThatIsNoBoolean", R"({"reader": {"loopback": 1}})", "s.json: reader.loopback: expected true or false"},
};
// clang-format on

class ApduScenarioTest : public ::testing::TestWithParam<Refusal> {};

// If the parser takes the scenario, ScenarioRefusal() gives "" and the comparison fails, so an
// accepted scenario cannot pass unnoticed.
TEST_P(ApduScenarioTest, IsRefusedNamingTheField) { EXPECT_EQ(ScenarioRefusal(GetParam().json), GetParam().message); }

INSTANTIATE_TEST_SUITE_P(Fields, ApduScenarioTest, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::sim
