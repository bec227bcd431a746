// The pcapng trace read back through the dissector by tshark: scripted
// exchanges captured by the library's trace, each field as tshark shows it,
// the damaged and missing answers flagged, and the names the build
// generated from the command table.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/command_table.h"
#include "protocol/pcapng_writer.h"
#include "reader/link/frame_trace.h"
#include "testing/program_run.h"
#include "tests/reader/link/link_fixture.h"
#include "tests/tools/wireshark/tshark.h"
#include "util/temp_dir.h"

namespace corvane::test {
namespace {

using link::Context;

// The SerialLink session traced into a capture of the test's; Close() ends
// the trace so that the file is whole.
class CapturedLink : public SerialLink {
 protected:
  // A skip or a failed assertion here keeps the test body from running, but GoogleTest still calls
  // TearDown(). Close() therefore has to work while trace and previous are still null.
  void SetUp() override {
    if (!Tshark::Available()) GTEST_SKIP() << Tshark::Missing();
    ASSERT_TRUE(folder.ok());
    path = (folder.path() / "frames.pcapng").string();
    std::FILE* stream = std::fopen(path.c_str(), "wb");
    ASSERT_NE(stream, nullptr);
    trace = link::MakePcapngTrace(stream, true, "dissector test");
    // The library holds a bare pointer to the trace, while the fixture owns the object. The trace
    // that was set before is kept so that Close() can put it back.
    previous = link::SetTrace(trace.get());
  }
  void TearDown() override { Close(); }
  // The former trace goes back before this one is destroyed, so the library is never left pointing
  // at a dead object. Tests call this before they run tshark, and TearDown() calls it again; the
  // second call sets the same pointer and resets an empty one.
  void Close() {
    link::SetTrace(previous);
    trace.reset();
  }
  // Opens SER1; its two packets come first in the capture.
  void Open() {
    // The opening makes one exchange, packets 1 and 2, which is why the tests filter on
    // frame.number >= 3. They set their script only after this call, so that the opening does not
    // get the scripted answers.
    ASSERT_EQ(CV_Init_Library(101, 0), 0);
    requests.clear();
  }

  util::TempDir folder{"corvane-dissector"};
  std::string path;
  std::unique_ptr<link::FrameTrace> trace;
  link::FrameTrace* previous = nullptr;
};

// Returns what the library returns: the number of data bytes in the answer, or a negative error
// such as -103. The status word is dropped, so tests read it from the capture. The reply buffer
// has 64 bytes, so limit must not be larger; a smaller one provokes the error for an answer over
// the limit.
int32_t Exchange(uint8_t control, uint8_t code, uint16_t parameter, const Bytes& data, uint16_t limit = 64) {
  uint8_t reply[64];
  uint16_t status = 0;
  return CVTL_Transceive(control, code, parameter, static_cast<uint32_t>(data.size()),
                         data.empty() ? nullptr : data.data(), 1, limit, reply, &status);
}

TEST_F(CapturedLink, EveryFieldOfARequestAndItsAnswer) {
  Open();
  // The expected frame has to start with the lead byte that this request will use, so it is read
  // from the host's table at its current position before the exchange takes place.
  const uint8_t lead = Context()->host()->table()[Context()->host()->position()];
  // Sends the request's data back under status 0x6581, so the call returns 3, the data length,
  // although the status is not 0x9000.
  script = [](const Request& r, FarEnd& reader, int) { return std::optional(reader.Answer(0x6581, r.data)); };
  // Control 0x2F carries two fields: bit 0x20 allows silence, and the low four bits give slot 15.
  ASSERT_EQ(Exchange(0x2F, 0x22, 0x1234, {0xA1, 0xB2, 0xC3}), 3);
  Close();
  // clang-format off
  const std::vector<std::string> fields = {
      "corvane.version", "corvane.dir",       "corvane.pass",     "corvane.flags",   "corvane.served",
      "corvane.port",    "corvane.result",    "corvane.lead",     "corvane.control", "corvane.control.silence_allowed",
      "corvane.control.slot", "corvane.code", "corvane.cmd",      "corvane.parameter", "corvane.length",
      "corvane.data",    "corvane.sequence",  "corvane.head",     "corvane.status",  "corvane.trailer",
      "corvane.check",   "corvane.check.status", "corvane.end",   "corvane.frame"};
  // clang-format on
  const Tshark::Rows rows = Tshark::Fields(path, fields, "frame.number >= 3");
  // Four characters, such as 0x2f, and the closing null.
  char lead_text[5];
  std::snprintf(lead_text, sizeof lead_text, "0x%02x", lead);
  // The frame has 13 bytes, so 26 digits and a null: seven up to the length 0003, three of data,
  // then sequence, check and end. The check 0x28 is the XOR from the code to the sequence, without
  // lead and control: 22^12^34^00^03^a1^b2^c3^ff. In the answer below it is 0x37, from
  // 65^81^00^03^a1^b2^c3^00.
  char frame_text[32];
  std::snprintf(frame_text, sizeof frame_text,
                "%02x2f22123400"
                "03a1b2c3ff2803",
                lead);
  // Must stop the test on failure, since both rows are indexed below.
  ASSERT_EQ(rows.size(), 2u);
  // clang-format off
  EXPECT_EQ(rows[0], (Tshark::Row{"1", "0", "0", "0x01", "0x22", "SER1", "", lead_text, "0x2f", "1", "15", "0x22",
                                  "CV_ISO15693_Transceive", "0x1234", "3", "a1b2c3", "0xff", "", "", "", "0x28", "1",
                                  "0x03", frame_text}));
  // An answer has no code byte: code and name are those of the command it answers.
  EXPECT_EQ(rows[1], (Tshark::Row{"1", "1", "0", "0x01", "0x22", "SER1", "3", "", "", "", "", "0x22",
                                  "CV_ISO15693_Transceive", "", "3",
                                  "a1b2c3", "", "000000", "0x6581", "0x00", "0x37", "1", "0x03",
                                  "00000065810003a1b2c3003703"}));
  // clang-format on
  // The status word by the name the public header gives it.
  EXPECT_EQ(Tshark::Fields(path, {"_ws.col.Info"}, "frame.number == 4"),
            (Tshark::Rows{{"< CV_ISO15693_Transceive status=0x6581 (CV_SW_CARD_MUTE) len=3"}}));

  // The display filters a user types, and the packets each lets through
  // (1 and 2 are the opening's system-information exchange).
  struct Filter {
    const char* filter;
    Tshark::Rows frames;
  };
  // The code filter has to find packet 4 as well, although an answer carries no code byte: the
  // dissector fills in the code of the command being answered. The status is filtered once by
  // number and once by name, and both must give the same packet.
  for (const Filter& f :
       {Filter{"corvane.code == 0x22", {{"3"}, {"4"}}},
        Filter{"corvane.cmd == \"CV_ISO15693_Transceive\"", {{"3"}, {"4"}}},
        Filter{"corvane.cmd == \"CV_Get_SysInfo\"", {{"1"}, {"2"}}}, Filter{"corvane.status == 0x6581", {{"4"}}},
        Filter{"corvane.status == CV_SW_CARD_MUTE", {{"4"}}}, Filter{"corvane.dir == 1", {{"2"}, {"4"}}},
        Filter{"corvane.dir == 0 && corvane.control.slot == 15", {{"3"}}}}) {
    SCOPED_TRACE(f.filter);
    EXPECT_EQ(Tshark::Fields(path, {"frame.number"}, f.filter), f.frames);
  }
}

// The words that the header does not define have the names of the one table
// of status words too: the MIFARE status bytes, the ISO 7816-4 words.
TEST_F(CapturedLink, StatusWordsOutsideTheHeaderAreNamed) {
  Open();
  uint16_t next = 0x00C5;
  // Holds next by reference, so the assignment between the two exchanges changes the status of the
  // second answer without a new script.
  script = [&next](const Request&, FarEnd& reader, int) { return std::optional(reader.Answer(next)); };
  ASSERT_EQ(Exchange(0, 0x22, 0, {0x01}), 0);
  next = 0x6A82;
  ASSERT_EQ(Exchange(0, 0x22, 0, {0x01}), 0);
  Close();
  EXPECT_EQ(Tshark::Fields(path, {"_ws.col.Info"}, "corvane.dir == 1 && frame.number >= 3"),
            (Tshark::Rows{{"< CV_ISO15693_Transceive status=0x00C5 (SW_MIFARE_ACCESS_DENIED) len=0"},
                          {"< CV_ISO15693_Transceive status=0x6A82 (SW_FILE_NOT_FOUND) len=0"}}));
}

// A reader answer with its check byte spoilt.
Bytes Spoilt(FarEnd& reader, uint16_t status, const Bytes& data) {
  // The damage is done in the clear and the frame is scrambled afterwards, so that on the
  // library's side only the check byte comes out wrong.
  Bytes clear = FarEnd::ClearAnswer(status, data);
  // Seven header bytes, the data and one trailer byte stand before the check byte, hence index 8
  // plus the data size. With status 0x9000 and data 04 00 the check is 90^00^00^02^04^00 = 0x96,
  // and 0x96^0x5A gives the 0xCC that the first case expects.
  clear[8 + data.size()] ^= 0x5A;
  return reader.Scramble(clear);
}

// One exchange and the packets it must leave in the capture. The check column is 1 for a good
// check byte, 0 for a bad one, 2 for one hidden with the key, and empty where the dissector gives
// no verdict.
struct CaptureCase {
  const char* label;
  // When null, the fixture answers by itself, as in KeyHidden, where the call ends with result 0.
  Script script;
  std::function<void()> call;
  // After the opening, per packet: direction|pass|flags|command|result|check|expert messages.
  std::vector<std::string> rows;
  // Runs after the opening, so that a fault such as fail_write hits only the exchange under test.
  std::function<void(corvane::wince::FakeWince&)> prepare = nullptr;
};
// GoogleTest finds this by argument-dependent lookup and shows the label; without it a failure
// would print the raw bytes of the struct.
void PrintTo(const CaptureCase& c, std::ostream* os) { *os << c.label; }

class CapturedExchanges : public CapturedLink, public ::testing::WithParamInterface<CaptureCase> {};

TEST_P(CapturedExchanges, AreFlaggedAndNamed) {
  const CaptureCase& c = GetParam();
  Open();
  // Has to follow Open(), which asserts that the library opens without error.
  if (c.prepare) c.prepare(fake);
  script = c.script;
  c.call();
  Close();
  const Tshark::Rows rows = Tshark::Fields(path,
                                           {"corvane.dir", "corvane.pass", "corvane.flags", "corvane.cmd",
                                            "corvane.result", "corvane.check.status", "_ws.expert.message"},
                                           "frame.number >= 3");
  std::vector<std::string> joined;
  for (const Tshark::Row& row : rows) {
    std::string line;
    // An empty field still gets its bar, so the columns keep their places: a request has no result
    // and reads "...Request||1|". Several expert messages of one packet arrive as one field,
    // joined by commas.
    for (size_t k = 0; k < row.size(); ++k) line += (k ? "|" : "") + row[k];
    joined.push_back(line);
  }
  EXPECT_EQ(joined, c.rows);
}

// Each row here has flag 0x01. A damaged answer adds 0x02, a hidden key 0x04, a missing answer
// 0x08, and a request that was not sent 0x10 on top of 0x08, hence 0x19. A missing answer still
// gets its own packet, which carries the result. The same silence ends in -101 with control 0 but
// in 0 with control 0x20, which allows it.
INSTANTIATE_TEST_SUITE_P(
    Exchanges, CapturedExchanges,
    ::testing::Values(
        CaptureCase{"BadCheckByteThenRepeatRequest",
                    [](const Request&, FarEnd& reader, int index) {
                      // Index 0 is the command itself and gets the damaged answer; index 1 is the
                      // library's repeat request, captured as pass 1. The good second answer makes
                      // the call return 2, its data length.
                      return std::optional(index == 0 ? Spoilt(reader, 0x9000, {0x04, 0x00})
                                                      : reader.Answer(0x9000, {0x04, 0x00}));
                    },
                    [] { Exchange(0, 0x10, 0x52, {}); },
                    {"0|0|0x01|CV_ISO14443A_Request||1|",
                     "1|0|0x03|CV_ISO14443A_Request|-103|0|Damaged answer: CV_E_CHECK: answer check byte mismatch,"
                     "Bad check byte 0xCC: the bytes it covers give 0x96",
                     "0|1|0x01|repeat request||1|Repeat request, pass 1, for CV_ISO14443A_Request",
                     "1|1|0x01|CV_ISO14443A_Request|2|1|"}},
        CaptureCase{"ReaderThatCannotRepeat",
                    [](const Request&, FarEnd& reader, int index) {
                      // Here status 0x0103 is the answer to the repeat request. The packet is not
                      // flagged as damaged, yet the call still ends in -103, the error of the
                      // first pass.
                      return std::optional(index == 0 ? Spoilt(reader, 0x9000, {}) : reader.Answer(0x0103));
                    },
                    [] { Exchange(0, 0x10, 0x52, {}); },
                    {"0|0|0x01|CV_ISO14443A_Request||1|",
                     "1|0|0x03|CV_ISO14443A_Request|-103|0|Damaged answer: CV_E_CHECK: answer check byte mismatch,"
                     "Bad check byte 0xCA: the bytes it covers give 0x90",
                     "0|1|0x01|repeat request||1|Repeat request, pass 1, for CV_ISO14443A_Request",
                     "1|1|0x01|CV_ISO14443A_Request|-103||The reader cannot send its last answer again"}},
        CaptureCase{"NoAnswer",
                    [](const Request&, FarEnd&, int) { return std::optional<Bytes>(); },
                    [] { Exchange(0, 15, 31, {}); },
                    {"0|0|0x01|CV_Set_RFDriver||1|",
                     "1|0|0x09|CV_Set_RFDriver|-101||No answer: CV_E_NO_ANSWER: no answer from the reader before the "
                     "deadline"}},
        CaptureCase{"SilenceAllowed",
                    [](const Request&, FarEnd&, int) { return std::optional<Bytes>(); },
                    [] { Exchange(0x20, 9, 0, {}, 0); },
                    {"0|0|0x01|CV_Stop_Reader||1|", "1|0|0x09|CV_Stop_Reader|0||No answer (allowed)"}},
        CaptureCase{"HeaderCutShort",
                    [](const Request&, FarEnd& reader, int) {
                      Bytes answer = reader.Answer(0x9000);
                      // Three bytes are less than the seven of the header, so the length field
                      // never arrives and the message can count only against the header.
                      answer.resize(3);
                      return std::optional(answer);
                    },
                    [] { Exchange(0, 8, 3, {}); },
                    {"0|0|0x01|CV_Set_SysModes||1|",
                     "1|0|0x03|CV_Set_SysModes|-105||Damaged answer: CV_E_HEADER: answer header incomplete,"
                     "Answer header cut short: 3 of 7 bytes"}},
        CaptureCase{"DataCutShort",
                    [](const Request&, FarEnd& reader, int) {
                      Bytes answer = reader.Answer(0x9000, {1, 2, 3, 4});
                      // The whole answer would be 7 + 4 + 3 = 14 bytes. Nine bytes hold the header
                      // and two of the four data bytes, so the length is known and the message can
                      // name the full size.
                      answer.resize(9);
                      return std::optional(answer);
                    },
                    [] { Exchange(0, 8, 3, {}); },
                    {"0|0|0x01|CV_Set_SysModes||1|",
                     "1|0|0x03|CV_Set_SysModes|-111||Damaged answer: CV_E_DATA: answer data incomplete,"
                     "Answer cut short: 9 of 14 bytes"}},
        CaptureCase{"AnswerOverTheLimit",
                    [](const Request&, FarEnd& reader, int) {
                      // The frame itself is whole; it counts as damaged because its three data
                      // bytes exceed the limit of 2 that the call passes.
                      return std::optional(reader.Answer(0x9000, {1, 2, 3}));
                    },
                    [] { Exchange(0, 8, 3, {}, 2); },
                    {"0|0|0x01|CV_Set_SysModes||1|",
                     "1|0|0x03|CV_Set_SysModes|-102||Damaged answer: CV_E_LENGTH: request data missing or over 512 "
                     "bytes, or answer "
                     "over the reply limit"}},
        CaptureCase{"KeyHidden",
                    nullptr,
                    [] {
                      // The request keeps its packet and its name, but flag 0x04 is set and the
                      // check byte is reported as hidden, not as bad.
                      Exchange(0, 0x6F, 0, {0xDE, 0xAD, 0xBE, 0xEF});
                    },
                    {"0|0|0x05|CV_FeliCRYPTO_LoadKey||2|Key bytes hidden", "1|0|0x01|CV_FeliCRYPTO_LoadKey|0|1|"}},
        CaptureCase{"WriteRefused",
                    nullptr,
                    [] { Exchange(0, 15, 31, {}); },
                    {"0|0|0x01|CV_Set_RFDriver||1|",
                     "1|0|0x19|CV_Set_RFDriver|-113||Request not sent: CV_E_PORT: the port reported an error on a "
                     "write or a read"},
                    [](corvane::wince::FakeWince& fake) { fake.fail_write = true; }}),
    [](const ::testing::TestParamInfo<CaptureCase>& info) { return std::string(info.param.label); });

TEST_F(CapturedLink, KeyDataAndItsCheckByteReadAsZeros) {
  Open();
  // The five data bytes stay as five zeros, so the length is still visible. The check byte has to
  // be cleared with them: it is an XOR that includes the data, and would tell something about the
  // key. The sequence byte reads as zero too.
  ASSERT_EQ(Exchange(0, 0x73, 0x0001, {0x11, 0x22, 0x33, 0x44, 0x55}), 0);
  Close();
  EXPECT_EQ(Tshark::Fields(path, {"corvane.data", "corvane.sequence", "corvane.check"}, "frame.number == 3"),
            (Tshark::Rows{{"0000000000", "0x00", "0x00"}}));
}

// The blocks around the packets: the section names the program, each
// port is an interface of its own name, and the clock counts nanoseconds
// (capinfos comes with tshark).
TEST_F(CapturedLink, TheSectionNamesTheProgramAndTheInterfaceThePort) {
  Open();
  script = [](const Request& r, FarEnd& reader, int) { return std::optional(reader.Answer(0x9000, r.data)); };
  ASSERT_EQ(Exchange(0, 0x22, 0, {0x01}), 1);
  Close();
  EXPECT_EQ(Tshark::Fields(path, {"frame.interface_name"}, "frame.number == 3"), (Tshark::Rows{{"SER1"}}));
  const std::string tshark = CORVANE_TSHARK_PATH;
  // Keeps the directory of tshark's path with its slash, so /usr/bin/tshark leads to
  // /usr/bin/capinfos. Without a slash, rfind gives npos, adding 1 wraps to 0, and the bare name
  // capinfos is left.
  const test::ProgramRun info = test::RunProgram(tshark.substr(0, tshark.rfind('/') + 1) + "capinfos", {path});
  ASSERT_EQ(info.status, 0) << info.err;
  for (const char* line :
       {"Capture application: dissector test\n", "Name = SER1\n", "Time precision = nanoseconds (9)\n"}) {
    // The line break at the end of each text is part of the match, so a port named SER10 would not
    // pass for SER1.
    EXPECT_NE(info.out.find(line), std::string::npos) << line << " not in:\n" << info.out;
  }
}

// Builds the hex text of a block of equal bytes: Repeat("5a", 16) is the 32 digits of one 16-byte
// block. Zero times gives an empty string.
std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int k = 0; k < times; ++k) out += text;
  return out;
}

// Data decoded one level further where its layout is fixed: each case is an
// exchange, and the fields of its request and answer.
struct DecodeCase {
  const char* label;
  // The slot in the low four bits selects the layout of a Calypso record read: with 0x0F the data
  // are record size and record numbers, with 0x01 they are a serial number and a file identifier.
  uint8_t control;
  uint8_t code;
  // Often two fields in one word: 0x6107 for the MIFARE authentication is key 0x61 and block 7,
  // and 0x0A05 for the read through the module is level 0x0A and rcd 0x05.
  uint16_t parameter;
  // The layout can depend on the bytes themselves. ISO 15693 flags 0x23 include the address bit
  // 0x20, so eight UID bytes follow the command, while 0x13 lacks it and the block number follows
  // directly. The MIFARE value 10 27 00 00 has its low byte first: 0x2710 is 10000.
  Bytes data;
  // Sent with status 0x9000. At most 64 bytes, the limit that Exchange() sets by default.
  Bytes answer;
  std::vector<std::string> fields;
  // A field that a packet lacks is an empty string, and repeated fields are joined by commas. The
  // plain record read asks for records 1 and 2 of three bytes: its seven answer bytes give
  // "a1a2a3,b1b2b3", and the seventh, too short for a record, is not shown as one.
  Tshark::Rows rows;  // request, answer
};
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.label; }

class DecodedData : public CapturedLink, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(DecodedData, ShowsTheFieldsOfItsLayout) {
  const DecodeCase& c = GetParam();
  Open();
  const Bytes answer = c.answer;
  script = [answer](const Request&, FarEnd& reader, int) { return std::optional(reader.Answer(0x9000, answer)); };
  // The call returns the number of data bytes in the answer, so this also proves that the scripted
  // answer came through whole before the capture is examined.
  ASSERT_EQ(Exchange(c.control, c.code, c.parameter, c.data), static_cast<int32_t>(c.answer.size()));
  Close();
  EXPECT_EQ(Tshark::Fields(path, c.fields, "frame.number >= 3"), c.rows);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, DecodedData,
    ::testing::Values(DecodeCase{"CalypsoSelectByName",
                                 0,
                                 0x80,
                                 0x0400,
                                 {'1', 'T', 'I', 'C', '.', 'I', 'C', 'A'},
                                 {0x6F, 0x02, 0x84, 0x00},
                                 {"corvane.calypso.p1", "corvane.calypso.p2", "corvane.calypso.name",
                                  "corvane.calypso.fci"},
                                 {{"0x04", "0x00", "1TIC.ICA", ""}, {"", "", "", "6f028400"}}},
                      DecodeCase{"CalypsoSelectMasterFile",
                                 0,
                                 0x80,
                                 0x0000,
                                 {0x3F, 0x00},
                                 {},
                                 {"corvane.calypso.file_id", "corvane.calypso.name"},
                                 {{"0x3f00", ""}, {"", ""}}},
                      DecodeCase{"CalypsoReadRecordsPlain",
                                 0x0F,
                                 0x84,
                                 0x0009,
                                 {3, 1, 2},
                                 {0xA1, 0xA2, 0xA3, 0xB1, 0xB2, 0xB3, 0xC1},
                                 {"corvane.calypso.sfi", "corvane.calypso.record_size", "corvane.calypso.record",
                                  "corvane.calypso.record_data"},
                                 {{"0x09", "3", "1,2", ""}, {"", "", "", "a1a2a3,b1b2b3"}}},
                      DecodeCase{"CalypsoReadRecordsThroughTheModule",
                                 0x01,
                                 0x84,
                                 0x0A05,
                                 {0x11, 0x22, 0x33, 0x44, 0x07},
                                 {},
                                 {"corvane.calypso.level", "corvane.calypso.rcd", "corvane.calypso.serial",
                                  "corvane.calypso.sfi", "corvane.control.slot"},
                                 {{"0x0a", "0x05", "11223344", "0x07", "1"}, {"", "", "", "", ""}}},
                      DecodeCase{"Iso15693ReadBlock",
                                 0,
                                 0x22,
                                 0x0004,
                                 {0x13, 0x20, 0x05},
                                 {0x00, 0xDE, 0xAD, 0xBE, 0xEF},
                                 {"corvane.iso15693.flags", "corvane.iso15693.command", "corvane.iso15693.block",
                                  "corvane.iso15693.reply_flags", "corvane.iso15693.block_data"},
                                 {{"0x13", "0x20", "5", "", ""}, {"", "", "", "0x00", "deadbeef"}}},
                      DecodeCase{"Iso15693SelectAddressed",
                                 0,
                                 0x22,
                                 0x0004,
                                 {0x23, 0x25, 1, 2, 3, 4, 5, 6, 7, 8},
                                 {0x00},
                                 {"corvane.iso15693.command", "corvane.iso15693.uid", "corvane.iso15693.block"},
                                 {{"0x25", "0102030405060708", ""}, {"", "", ""}}},
                      DecodeCase{"Iso15693Inventory",
                                 0,
                                 0x20,
                                 0x0020,
                                 {0x00},
                                 {0x00, 0x3C, 1, 2, 3, 4, 5, 6, 7, 8},
                                 {"corvane.iso15693.mask_length", "corvane.iso15693.dsfid", "corvane.iso15693.uid"},
                                 {{"0", "", ""}, {"", "0x3c", "0102030405060708"}}},
                      DecodeCase{"MifareAuthenticate",
                                 0,
                                 0x63,
                                 0x6107,
                                 {},
                                 {},
                                 {"corvane.mifare.block", "corvane.mifare.key"},
                                 {{"7", "0x61"}, {"", ""}}},
                      DecodeCase{"MifareWriteTwoBlocks",
                                 0,
                                 0x65,
                                 0x0104,
                                 Bytes(32, 0x5A),
                                 {},
                                 {"corvane.mifare.block", "corvane.mifare.blocks", "corvane.mifare.block_data"},
                                 {{"4", "2", Repeat("5a", 16) + "," + Repeat("5a", 16)}, {"", "", ""}}},
                      DecodeCase{"MifareReadBlock",
                                 0,
                                 0x64,
                                 0x0009,
                                 {},
                                 Bytes(16, 0x01),
                                 {"corvane.mifare.block", "corvane.mifare.block_data"},
                                 {{"9", ""}, {"", Repeat("01", 16)}}},
                      DecodeCase{"MifareSelectWithItsCheckByte",
                                 0,
                                 0x62,
                                 0,
                                 {0x01, 0x02, 0x04, 0x08, 0x0F},
                                 {0x08},
                                 {"corvane.mifare.uid", "corvane.mifare.bcc"},
                                 {{"01020408", "0x0f"}, {"", ""}}},
                      DecodeCase{"MifareIncrement",
                                 0,
                                 0x66,
                                 0x0005,
                                 {0x10, 0x27, 0x00, 0x00},
                                 {},
                                 {"corvane.mifare.block", "corvane.mifare.value"},
                                 {{"5", "10000"}, {"", ""}}}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.label); });

// The dissector's names are the command table's: a capture with a request
// of every code the table holds, and one it does not.
TEST(GeneratedNames, AreTheCommandTable) {
  if (!Tshark::Available()) GTEST_SKIP() << Tshark::Missing();
  util::TempDir folder("corvane-names");
  ASSERT_TRUE(folder.ok());
  const std::string path = (folder.path() / "names.pcapng").string();
  std::vector<uint8_t> codes;
  for (const protocol::CommandInfo& info : protocol::Commands()) codes.push_back(info.code);
  const uint8_t unknown = 0x03;
  // Guards the choice of the code: if the table ever gains 0x03, the test stops here and another
  // unused code has to be picked.
  ASSERT_EQ(protocol::FindCommand(unknown), nullptr);
  codes.push_back(unknown);
  {
    // The block ends the writer's life before tshark reads the file. The test does not close the
    // stream itself.
    std::FILE* stream = std::fopen(path.c_str(), "wb");
    ASSERT_NE(stream, nullptr);
    protocol::capture::PcapngWriter writer(stream, true, "names test");
    for (uint8_t code : codes) {
      // A request without data. The check byte covers the code and the bytes after it, which are
      // all zero here, so it equals the code: for 0x22 the frame is 02 00 22 00 00 00 00 00 22 03.
      uint8_t frame[10] = {0x02, 0x00, code, 0x00, 0x00, 0x00, 0x00, 0x00, code, 0x03};
      protocol::capture::PacketInfo info;
      info.command = code;
      writer.Packet("SER1", 0, info, frame, sizeof frame);
    }
  }
  // One row per packet in the order of writing: the table's commands first, then the unknown code,
  // just as codes was filled.
  Tshark::Rows expected;
  for (const protocol::CommandInfo& info : protocol::Commands()) {
    char code[8];
    std::snprintf(code, sizeof code, "0x%02x", info.code);
    expected.push_back({code, info.name});
  }
  expected.push_back({"0x03", "unknown"});
  EXPECT_EQ(Tshark::Fields(path, {"corvane.code", "corvane.cmd"}), expected);
}

// An answer longer than a packet holds (the simulator's oversized answer):
// the capture keeps its start and says so, and the dissector does not take
// it for an answer cut short on the line.
TEST(LongAnswer, IsKeptInPartAndNotTakenForAShortOne) {
  if (!Tshark::Available()) GTEST_SKIP() << Tshark::Missing();
  util::TempDir folder("corvane-long-answer");
  ASSERT_TRUE(folder.ok());
  const std::string path = (folder.path() / "long.pcapng").string();
  const size_t data = 2000;
  // The 10 extra bytes are the seven of the header and the three after the data, 2010 in all.
  // Apart from the length, each byte is the filler 0x11.
  Bytes answer(data + 10, 0x11);
  // The length is stored high byte first: 2000 is 0x07D0, so byte 5 is 0x07 and byte 6 is 0xD0.
  answer[5] = static_cast<uint8_t>(data >> 8);
  answer[6] = static_cast<uint8_t>(data);
  {
    std::FILE* stream = std::fopen(path.c_str(), "wb");
    ASSERT_NE(stream, nullptr);
    protocol::capture::PcapngWriter writer(stream, true, "long answer test");
    protocol::capture::PacketInfo info;
    info.direction = protocol::capture::kFromReader;
    // With both flags set, the dissector puts the damage down to the simulator instead of naming a
    // library error, as the expected message shows.
    info.flags = protocol::capture::kFlagReaderSide | protocol::capture::kFlagDamaged;
    // An answer has no code byte, so the command it belongs to must be given beside the frame.
    info.command = 0x84;
    writer.Packet("SER1", 0, info, answer.data(), answer.size());
  }
  const size_t kept = protocol::capture::PcapngWriter::kMaxBytes;
  // frame.len counts the whole answer and frame.cap_len only the kept bytes, each with the
  // pseudo-header in front. corvane.length still reads 2000, because the header lies in the kept
  // part. The expected messages hold only while kMaxBytes is below the 2010 bytes written.
  EXPECT_EQ(Tshark::Fields(path, {"frame.len", "frame.cap_len", "corvane.length", "_ws.expert.message"}),
            (Tshark::Rows{{std::to_string(protocol::capture::kPseudoHeaderSize + answer.size()),
                           std::to_string(protocol::capture::kPseudoHeaderSize + kept), std::to_string(data),
                           "Damaged answer (a fault the simulator injected),The capture keeps " + std::to_string(kept) +
                               " of the frame's " + std::to_string(answer.size()) + " bytes"}}));
}

}  // namespace
}  // namespace corvane::test
