// Every export of the public header called with null pointers, with zero and
// with the largest lengths: each refuses as the header says, writes nothing
// it was not asked to and sends nothing, with no session open, with one open
// against the simulator, and after that session closed. The command exports
// get their calls from the command table; every other export has a row of
// its own, and the header's list of exports is held to the rows, so that an
// export added without a row shows.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/command_table.h"
#include "sim/scenario/scenario.h"
#include "testing/sim_harness.h"
#include "tests/reader/commands/command_rows.h"
#include "wce_corvane.h"

namespace {

using corvane::protocol::CommandInfo;
using corvane::protocol::kCaller;
using corvane::protocol::kComputed;
using corvane::test::Args;
using corvane::test::CommandRow;
using corvane::test::kData;
using corvane::test::kLength;

// The filler shows a write only where the written byte differs from 0xEE, so a call that stored
// this very value would go unseen.
constexpr uint8_t kUntouched = 0xEE;
// The same pattern over two bytes. It is both what Fill() stores and what CallAll() expects when a
// row names no status word, so the two uses must stay equal.
constexpr uint16_t kUntouchedStatus = 0xEEEE;

// What a call may write to: every buffer starts filled with kUntouched.
struct Buffers {
  // Handed to the calls as a reply, record or result buffer, and in a few rows as an input such as
  // the serial of CV_MIFARE_OpenSector, which then reads as 0xEE bytes.
  std::array<uint8_t, 1024> bytes;
  std::array<char, 512> text;
  // Left out of Untouched() because some refusals do write it; CallAll() compares it with the
  // row's own expectation instead.
  uint16_t status;
  uint32_t word;
  uint8_t count;
  CV_CALYPSO_CardProperty property;

  // The members have no initial values, so this has to run before a call is made or Untouched() is
  // asked.
  void Fill() {
    bytes.fill(kUntouched);
    // The cast is needed because 0xEE does not fit a signed char; Untouched() compares with a
    // buffer filled the same way, so the sign does not matter.
    text.fill(static_cast<char>(kUntouched));
    status = kUntouchedStatus;
    word = 0xEEEEEEEE;
    count = kUntouched;
    // Setting the whole object by bytes also gives any padding a known value, which the memcmp in
    // Untouched() depends on.
    std::memset(&property, kUntouched, sizeof property);
  }
  // Whether all but the status word are as Fill() left them.
  bool Untouched() const {
    // The expected contents come from Fill() itself, so a changed filler needs no change here. A
    // member added to the struct must be added to Fill() and to the comparison below, or writes to
    // it pass unnoticed.
    Buffers fresh;
    fresh.Fill();
    return bytes == fresh.bytes && text == fresh.text && word == fresh.word && count == fresh.count &&
           std::memcmp(&property, &fresh.property, sizeof property) == 0;
  }
};

// Works as a marker in NullCall::result, which means that no row can ask for INT32_MIN as an exact
// result.
constexpr int32_t kAnyLength = INT32_MIN;  // a text query: the text's length, 0 or more

// One call and its expected outcome. The rows fill it by position, so the order of the members
// matters; status stands last with a default so that most rows can leave it out.
struct NullCall {
  std::string what;
  std::function<int32_t(Buffers&)> call;
  // Compared exactly, even when it is 0: the FeliCa rows expect 0 here and the refusal in the
  // status word.
  int32_t result;                       // or kAnyLength
  std::optional<uint16_t> status = {};  // the word a refusal writes; none: untouched
};

// All the calls of one export, run as one parameter of the test. The name becomes part of the
// test's name and is matched with the header, so it must be unique and spelt exactly as declared.
struct ExportRow {
  std::string name;
  std::vector<NullCall> calls;  // none: the export takes no pointer
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ExportRow. Without it a failure would print the parameter as raw bytes.
void PrintTo(const ExportRow& row, std::ostream* os) { *os << row.name; }

const CommandInfo* TableRow(const std::string& name) {
  for (const CommandInfo& info : corvane::protocol::Commands()) {
    // The loop variable has to be a reference: the address returned is that of the table's own
    // entry, and the address of a copy would dangle after the return.
    if (name == info.name) return &info;
  }
  return nullptr;
}

// The data bytes a command export sends for a caller's length.
uint32_t LengthSent(const CommandInfo& info, const CommandRow& row, uint32_t caller_length) {
  // kCaller and kComputed are markers stored in the length field, so both must be tested before
  // the last line takes the field as a real length. With a caller's length of 0 this gives 0,
  // while a command with a fixed length of, say, 6 gives 6 whatever the caller passes.
  if (info.length == kCaller) return caller_length;
  // A row without a computed length counts as sending nothing, so a null data pointer is then not
  // expected to be refused.
  if (info.length == kComputed) return row.computed_length.value_or(0);
  return static_cast<uint32_t>(info.length);
}

// A command export's null calls, from what its row of the command table says
// it sends: missing request data is CV_E_LENGTH (also a length over 512), a
// missing reply buffer for a command that has a reply and a missing status
// pointer are CV_E_NULL_OUTPUT, in that order.
ExportRow CommandExportRow(const CommandRow& row) {
  const CommandInfo* info = TableRow(row.name);
  // Must come before info is read below. The row keeps its name and gets no calls.
  if (info == nullptr) return ExportRow{row.name, {}};
  // Each lambda below keeps its own copy, because the calls run long after this function has
  // returned and must not refer to row.
  const auto call = row.call;
  // A limit of 0 marks a command without a reply, for which a null reply buffer is no error; the
  // case for it is then left out.
  const bool has_reply = info->limit != 0;
  // Picks the first refusal when every pointer is null. A command that sends 6 bytes fails on its
  // data, CV_E_LENGTH; one that sends none gets past that check and fails on its outputs,
  // CV_E_NULL_OUTPUT. Capturing by reference is fine here because this lambda is used only inside
  // the function and never stored.
  auto missing = [&](uint32_t length) { return LengthSent(*info, row, length) > 0 ? CV_E_LENGTH : CV_E_NULL_OUTPUT; };
  std::vector<NullCall> calls = {
      {"everything null",
       [call](Buffers&) {
         // The arguments are length, data, reply and status, in that order.
         return call(Args{0, nullptr, nullptr, nullptr});
       },
       missing(0)},
      {"everything null, the largest length",
       [call](Buffers&) {
         // Only a command with a caller's length can react to this value, and it is over the limit
         // of 512. For the others LengthSent() ignores it, so the expected result is the same as
         // for the call above.
         return call(Args{UINT32_MAX, nullptr, nullptr, nullptr});
       },
       info->length == kCaller ? CV_E_LENGTH : missing(UINT32_MAX)},
      {"no status",
       [call](Buffers& b) {
         // Data and reply buffer are both present, so the status pointer alone can cause the
         // refusal.
         return call(Args{kLength, kData.data(), b.bytes.data(), nullptr});
       },
       CV_E_NULL_OUTPUT},
  };
  if (has_reply) {
    // The status pointer is valid here, yet the row names no status word: the refusal must leave
    // it at 0xEEEE.
    calls.push_back({"no reply buffer",
                     [call](Buffers& b) {
                       return call(Args{kLength, kData.data(), nullptr, &b.status});
                     },
                     CV_E_NULL_OUTPUT});
  }
  // Judged with kLength, the length the call passes. A command that sends nothing may be given
  // null data, so it gets no such case.
  if (LengthSent(*info, row, kLength) > 0) {
    calls.push_back({"no data",
                     [call](Buffers& b) {
                       // Reply and status are valid, which keeps CV_E_NULL_OUTPUT from being the
                       // cause.
                       return call(Args{kLength, nullptr, b.bytes.data(), &b.status});
                     },
                     CV_E_LENGTH});
  }
  return ExportRow{row.name, calls};
}

// Listed byte by byte so that there is no closing zero: sizeof is 8, exactly the length of the
// name passed to the opening.
const uint8_t kAid[] = {'1', 'T', 'I', 'C', '.', 'I', 'C', 'A'};

// The opening's calls are the same for both of its exports.
using OpenFn = std::function<int32_t(uint32_t budget, uint32_t pause, const uint8_t* aid, Buffers& b, bool outputs)>;
// The expected codes fix an order of checks. UINT32_MAX as budget comes with null outputs too and
// must still give CV_E_BUDGET_RANGE, so the range is checked first; budgets of 0 and 1000 pass it
// and reach the outputs. Each lambda copies open, since the argument is gone by the time the calls
// run.
std::vector<NullCall> OpeningCalls(const OpenFn& open) {
  return {
      {"no outputs", [open](Buffers& b) { return open(0, 0, nullptr, b, false); }, CV_E_NULL_OUTPUT},
      {"no outputs, the largest budget and pause", [open](Buffers& b) { return open(1000, 1000, nullptr, b, false); },
       CV_E_NULL_OUTPUT},
      {"a name and no selection outputs", [open](Buffers& b) { return open(1000, 0, kAid, b, true); },
       CV_E_NULL_OUTPUT},
      {"no outputs, a budget out of range", [open](Buffers& b) { return open(UINT32_MAX, 0, nullptr, b, false); },
       CV_E_BUDGET_RANGE},
  };
}

// The exports that no command table row describes.
std::vector<ExportRow> OtherExportRows() {
  // Rows with an empty list exist for the coverage test, which wants every export named. Where
  // data and outputs are both missing, the length decides: CVTL_Transceive with everything null
  // and length 0 expects CV_E_NULL_OUTPUT, with UINT32_MAX it expects CV_E_LENGTH.
  // CV_Set_PortDevice gets port 9 so that the entry of port 1, on which the test opens its
  // session, is left alone. CV_TOOL_CreateProgressWindow returns a pointer, so its call turns null
  // into 0 to fit the common result type.
  return {
      // The session, the USB accessors, the texts of codes and status words, and the version.
      {"CV_Init_Library", {}},
      {"CV_Exit_Library", {}},
      {"CV_Set_DeviceID", {}},
      {"CV_Change_HostBaud", {}},
      {"CV_Get_LinkRoundTrip", {}},
      {"CVDL_SetRTSDelay", {}},
      {"CVDL_GetDeviceNUM", {}},
      {"CVDL_GetDeviceID", {}},
      {"CV_Get_ErrorText", {}},
      {"CV_Get_StatusText", {}},
      {"CV_Get_VersionText", {}},
      {"CVTL_Transceive",
       {{"everything null", [](Buffers&) { return CVTL_Transceive(0, 0x4B, 0, 0, nullptr, 10, 64, nullptr, nullptr); },
         CV_E_NULL_OUTPUT},
        {"everything null, the largest length",
         [](Buffers&) { return CVTL_Transceive(0, 0x4B, 0, UINT32_MAX, nullptr, 10, 0xFFFF, nullptr, nullptr); },
         CV_E_LENGTH},
        {"no data",
         [](Buffers& b) { return CVTL_Transceive(0, 0x4B, 0, 7, nullptr, 10, 64, b.bytes.data(), &b.status); },
         CV_E_LENGTH},
        {"no reply buffer",
         [](Buffers& b) { return CVTL_Transceive(0, 0x4B, 0, 7, kData.data(), 10, 64, nullptr, &b.status); },
         CV_E_NULL_OUTPUT},
        {"no status",
         [](Buffers& b) { return CVTL_Transceive(0, 0x4B, 0, 7, kData.data(), 10, 64, b.bytes.data(), nullptr); },
         CV_E_NULL_OUTPUT}}},
      // Texts that a null buffer of any size only measures.
      {"CV_Get_PortDiagnostic",
       {{"no text", [](Buffers&) { return CV_Get_PortDiagnostic(nullptr, 0); }, kAnyLength},
        {"no text, a size", [](Buffers&) { return CV_Get_PortDiagnostic(nullptr, UINT32_MAX); }, kAnyLength}}},
      {"CV_Get_TraceProblem",
       {{"no text", [](Buffers&) { return CV_Get_TraceProblem(nullptr, 0); }, kAnyLength},
        {"no text, a size", [](Buffers&) { return CV_Get_TraceProblem(nullptr, UINT32_MAX); }, kAnyLength}}},
      {"CV_Get_DeviceFolder",
       {{"nothing", [](Buffers&) { return CV_Get_DeviceFolder(nullptr, 0, nullptr); }, kAnyLength},
        {"no buffer, a size", [](Buffers&) { return CV_Get_DeviceFolder(nullptr, UINT32_MAX, nullptr); }, kAnyLength}}},
      {"CV_Get_DeviceLink",
       {{"no device", [](Buffers& b) { return CV_Get_DeviceLink(nullptr, b.text.data(), 0); }, CV_E_DEVICE_NAME},
        {"no text", [](Buffers&) { return CV_Get_DeviceLink("COM1", nullptr, UINT32_MAX); }, kAnyLength}}},
      {"CV_Get_DeviceProblem",
       {{"no device", [](Buffers& b) { return CV_Get_DeviceProblem(nullptr, b.text.data(), 0); }, CV_E_DEVICE_NAME},
        {"no text", [](Buffers&) { return CV_Get_DeviceProblem("COM1", nullptr, UINT32_MAX); }, kAnyLength}}},
      // No device: the port's own entry goes, if it had one.
      {"CV_Set_PortDevice", {{"no device", [](Buffers&) { return CV_Set_PortDevice(9, nullptr); }, 0}}},
      // The Calypso opening and classification.
      {"CVSL_CALYPSO_OpenCard",
       OpeningCalls([](uint32_t budget, uint32_t pause, const uint8_t* aid, Buffers& b, bool outputs) {
         // The three fixed null pointers are the selection outputs. They stay null even when
         // outputs is true, which is what the case with a name relies on. The length follows the
         // pointer, 8 with a name and 0 without, so a null name never comes with a length.
         return CVSL_CALYPSO_OpenCard(0x00010100, 1, budget, pause, aid, aid != nullptr ? sizeof kAid : 0,
                                      outputs ? &b.word : nullptr, nullptr, nullptr, nullptr,
                                      outputs ? &b.status : nullptr, outputs ? b.bytes.data() : nullptr,
                                      outputs ? &b.count : nullptr);
       })},
      {"CV_TAG_genericCardTracking",
       OpeningCalls([](uint32_t budget, uint32_t pause, const uint8_t* aid, Buffers& b, bool outputs) {
         // Differs from the opening above only by two extra zero arguments after the pause, so one
         // list of expected results serves both exports.
         return CV_TAG_genericCardTracking(0x00010100, 1, budget, pause, 0, 0, aid, aid != nullptr ? sizeof kAid : 0,
                                           outputs ? &b.word : nullptr, nullptr, nullptr, nullptr,
                                           outputs ? &b.status : nullptr, outputs ? b.bytes.data() : nullptr,
                                           outputs ? &b.count : nullptr);
       })},
      {"CVSL_CALYPSO_GetCardProperty",
       {{"everything null", [](Buffers&) { return CVSL_CALYPSO_GetCardProperty(nullptr, nullptr, nullptr, nullptr); },
         CV_E_PROPERTY_OUTPUT},
        {"no inputs",
         [](Buffers& b) { return CVSL_CALYPSO_GetCardProperty(nullptr, nullptr, b.bytes.data(), &b.property); },
         CV_E_PROPERTY_INPUT}}},
      // The MIFARE Classic helpers: missing request data is CV_E_LENGTH,
      // missing outputs (the status word among them) CV_E_NULL_OUTPUT.
      {"CV_MIFARE_OpenSector",
       {{"no serial", [](Buffers& b) { return CV_MIFARE_OpenSector(0, 5, nullptr, &b.status); }, CV_E_LENGTH},
        {"no status", [](Buffers& b) { return CV_MIFARE_OpenSector(0, 5, b.bytes.data(), nullptr); }, CV_E_NULL_OUTPUT},
        {"selected, no status", [](Buffers&) { return CV_MIFARE_OpenSector(0x80, 0xFFFF, nullptr, nullptr); },
         CV_E_NULL_OUTPUT}}},
      {"CV_MIFARE_GetTrailer",
       {{"no record", [](Buffers& b) { return CV_MIFARE_GetTrailer(nullptr, &b.status); }, CV_E_NULL_OUTPUT},
        {"no status", [](Buffers& b) { return CV_MIFARE_GetTrailer(b.bytes.data(), nullptr); }, CV_E_NULL_OUTPUT}}},
      {"CV_MIFARE_SetTrailer",
       {{"no record", [](Buffers& b) { return CV_MIFARE_SetTrailer(17, nullptr, &b.status); }, CV_E_LENGTH},
        {"no record, the largest size", [](Buffers& b) { return CV_MIFARE_SetTrailer(INT32_MAX, nullptr, &b.status); },
         CV_E_LENGTH},
        {"no status", [](Buffers&) { return CV_MIFARE_SetTrailer(17, kData.data(), nullptr); }, CV_E_NULL_OUTPUT}}},
      {"CV_MIFARE_ReadData",
       {{"no entries", [](Buffers& b) { return CV_MIFARE_ReadData(0x00, 17, nullptr, &b.status); }, CV_E_NULL_OUTPUT},
        {"no entries, no capacity", [](Buffers& b) { return CV_MIFARE_ReadData(0x00, 0, nullptr, &b.status); },
         CV_E_NULL_OUTPUT},
        {"no status", [](Buffers& b) { return CV_MIFARE_ReadData(0xFF, INT32_MAX, b.bytes.data(), nullptr); },
         CV_E_NULL_OUTPUT}}},
      {"CV_MIFARE_WriteData",
       {{"no data", [](Buffers& b) { return CV_MIFARE_WriteData(0x00, 16, nullptr, 1, b.bytes.data(), &b.status); },
         CV_E_LENGTH},
        {"no data, the largest length",
         [](Buffers& b) { return CV_MIFARE_WriteData(0x0E, INT32_MAX, nullptr, 15, b.bytes.data(), &b.status); },
         CV_E_LENGTH},
        {"no results", [](Buffers& b) { return CV_MIFARE_WriteData(0x00, 16, kData.data(), 1, nullptr, &b.status); },
         CV_E_NULL_OUTPUT},
        {"no status",
         [](Buffers& b) { return CV_MIFARE_WriteData(0x00, 16, kData.data(), 1, b.bytes.data(), nullptr); },
         CV_E_NULL_OUTPUT}}},
      {"CV_MIFARE_CheckCounters",
       {{"no entries", [](Buffers& b) { return CV_MIFARE_CheckCounters(0x00, 5, nullptr, &b.status); },
         CV_E_NULL_OUTPUT},
        {"no status", [](Buffers& b) { return CV_MIFARE_CheckCounters(0x00, INT32_MAX, b.bytes.data(), nullptr); },
         CV_E_NULL_OUTPUT}}},
      {"CV_MIFARE_LoadCounters",
       {{"no values", [](Buffers& b) { return CV_MIFARE_LoadCounters(0x00, 4, nullptr, 1, b.bytes.data(), &b.status); },
         CV_E_LENGTH},
        {"no results", [](Buffers& b) { return CV_MIFARE_LoadCounters(0x00, 4, kData.data(), 1, nullptr, &b.status); },
         CV_E_NULL_OUTPUT},
        {"no status",
         [](Buffers& b) { return CV_MIFARE_LoadCounters(0x00, 4, kData.data(), 1, b.bytes.data(), nullptr); },
         CV_E_NULL_OUTPUT}}},
      {"CV_MIFARE_RunCounters",
       {{"no operations",
         [](Buffers& b) { return CV_MIFARE_RunCounters(0x00, 5, nullptr, 1, b.bytes.data(), &b.status); }, CV_E_LENGTH},
        {"no results", [](Buffers& b) { return CV_MIFARE_RunCounters(0x00, 5, kData.data(), 1, nullptr, &b.status); },
         CV_E_NULL_OUTPUT},
        {"no status",
         [](Buffers& b) { return CV_MIFARE_RunCounters(0x00, 5, kData.data(), 1, b.bytes.data(), nullptr); },
         CV_E_NULL_OUTPUT}}},
      // The FeliCa helpers refuse a missing buffer with their own status
      // word; a missing status pointer is CV_E_NULL_OUTPUT as everywhere.
      {"CV_FELICA_RequestService",
       {{"no node codes", [](Buffers& b) { return CV_FELICA_RequestService(4, nullptr, b.bytes.data(), &b.status); }, 0,
         CV_SW_FELICA_ARGUMENTS},
        {"no node codes, the largest length",
         [](Buffers& b) { return CV_FELICA_RequestService(UINT32_MAX, nullptr, b.bytes.data(), &b.status); }, 0,
         CV_SW_FELICA_ARGUMENTS},
        {"no key versions", [](Buffers& b) { return CV_FELICA_RequestService(4, kData.data(), nullptr, &b.status); }, 0,
         CV_SW_FELICA_ARGUMENTS},
        {"no status", [](Buffers& b) { return CV_FELICA_RequestService(4, kData.data(), b.bytes.data(), nullptr); },
         CV_E_NULL_OUTPUT}}},
      {"CV_FELICA_RequestResponse",
       {{"no mode", [](Buffers& b) { return CV_FELICA_RequestResponse(nullptr, &b.status); }, 0,
         CV_SW_FELICA_ARGUMENTS},
        {"no status", [](Buffers& b) { return CV_FELICA_RequestResponse(b.bytes.data(), nullptr); },
         CV_E_NULL_OUTPUT}}},
      {"CV_FELICA_MutualAuthentication",
       {{"no data",
         [](Buffers& b) { return CV_FELICA_MutualAuthentication(0, 0x0301, 8, nullptr, b.bytes.data(), &b.status); }, 0,
         CV_SW_FELICA_ARGUMENTS},
        {"no result",
         [](Buffers& b) { return CV_FELICA_MutualAuthentication(0, 0x0301, 0, nullptr, nullptr, &b.status); }, 0,
         CV_SW_FELICA_ARGUMENTS},
        {"no status",
         [](Buffers& b) { return CV_FELICA_MutualAuthentication(0, 0x0301, 8, kData.data(), b.bytes.data(), nullptr); },
         CV_E_NULL_OUTPUT}}},
      {"CV_FELICA_ReadBlock",
       {{"no data", [](Buffers& b) { return CV_FELICA_ReadBlock(15, 16, nullptr, b.bytes.data(), &b.status); }, 0,
         CV_SW_FELICA_ARGUMENTS},
        {"no data, the largest length",
         [](Buffers& b) { return CV_FELICA_ReadBlock(3, UINT32_MAX, nullptr, b.bytes.data(), &b.status); }, 0,
         CV_SW_FELICA_ARGUMENTS},
        {"no output", [](Buffers& b) { return CV_FELICA_ReadBlock(15, 16, kData.data(), nullptr, &b.status); }, 0,
         CV_SW_FELICA_ARGUMENTS},
        {"no status", [](Buffers& b) { return CV_FELICA_ReadBlock(15, 16, kData.data(), b.bytes.data(), nullptr); },
         CV_E_NULL_OUTPUT}}},
      {"CV_FELICA_WriteBlock",
       {{"no data", [](Buffers& b) { return CV_FELICA_WriteBlock(15, 32, nullptr, b.bytes.data(), &b.status); }, 0,
         CV_SW_FELICA_ARGUMENTS},
        {"no flags", [](Buffers& b) { return CV_FELICA_WriteBlock(3, 32, kData.data(), nullptr, &b.status); }, 0,
         CV_SW_FELICA_ARGUMENTS},
        {"no status", [](Buffers& b) { return CV_FELICA_WriteBlock(15, 32, kData.data(), b.bytes.data(), nullptr); },
         CV_E_NULL_OUTPUT}}},
      {"CV_FELICA_RequestSystemCode",
       {{"no codes", [](Buffers& b) { return CV_FELICA_RequestSystemCode(nullptr, &b.status); }, 0,
         CV_SW_FELICA_ARGUMENTS},
        {"no status", [](Buffers& b) { return CV_FELICA_RequestSystemCode(b.bytes.data(), nullptr); },
         CV_E_NULL_OUTPUT}}},
      {"CV_FELICA_SearchServiceCode",
       {{"no index", [](Buffers& b) { return CV_FELICA_SearchServiceCode(nullptr, b.bytes.data(), &b.status); }, 0,
         CV_SW_FELICA_ARGUMENTS},
        {"no output", [](Buffers& b) { return CV_FELICA_SearchServiceCode(kData.data(), nullptr, &b.status); }, 0,
         CV_SW_FELICA_ARGUMENTS},
        {"no status", [](Buffers& b) { return CV_FELICA_SearchServiceCode(kData.data(), b.bytes.data(), nullptr); },
         CV_E_NULL_OUTPUT}}},
      // The tools.
      {"CV_TOOL_GetProductStr",
       {{"no text", [](Buffers&) { return CV_TOOL_GetProductStr(nullptr); }, CV_E_NULL_OUTPUT}}},
      {"CV_TOOL_GetFirmwareStr",
       {{"no text", [](Buffers&) { return CV_TOOL_GetFirmwareStr(nullptr); }, CV_E_NULL_OUTPUT}}},
      {"CV_TOOL_ConvertToBinaryFile",
       {{"no files", [](Buffers&) { return CV_TOOL_ConvertToBinaryFile(nullptr, nullptr, 0, 0, nullptr); },
         CV_E_FILE_OPEN},
        {"no output file",
         [](Buffers&) { return CV_TOOL_ConvertToBinaryFile("/nonexistent/in.hex", nullptr, UINT32_MAX, 0, nullptr); },
         CV_E_FILE_CREATE}}},
      {"CV_TOOL_LoadFirmware",
       {{"no file", [](Buffers&) { return CV_TOOL_LoadFirmware(nullptr, nullptr); }, CV_E_FILE_OPEN}}},
      {"CV_TOOL_CreateProgressWindow",
       {{"no function", [](Buffers&) { return CV_TOOL_CreateProgressWindow(nullptr, nullptr) == nullptr ? 0 : 1; },
         0}}},
      {"CV_TOOL_DispatchProgress", {{"no window", [](Buffers&) { return CV_TOOL_DispatchProgress(nullptr); }, 0}}},
      {"CV_TOOL_DestroyProgressWindow",
       {{"no window", [](Buffers&) { return CV_TOOL_DestroyProgressWindow(nullptr); }, 0}}},
  };
}

// Built afresh on each call, once for the parameters and once for the coverage test. The
// parameters are made before the suite's simulator exists, so building a row may only store calls,
// never make them.
std::vector<ExportRow> AllRows() {
  std::vector<ExportRow> rows;
  for (const CommandRow& row : corvane::test::CommandRows()) rows.push_back(CommandExportRow(row));
  // Moving out is allowed because the list is a temporary that lives until the loop ends and is
  // used by nothing else.
  for (ExportRow& row : OtherExportRows()) rows.push_back(std::move(row));
  return rows;
}

// The simulator and its reader on COM1, for the whole suite: the calls are
// made without a session, with one open, and after it closed.
class NullPointerTest : public ::testing::TestWithParam<ExportRow> {
 protected:
  // Runs once for all parameters, so the simulator and its request count carry over from one
  // export to the next.
  static void SetUpTestSuite() { sim_ = new corvane::test::SimHarness(corvane::sim::DefaultScenario(), {"COM1"}); }
  static void TearDownTestSuite() {
    // The library lets go of its port before the simulator behind it is destroyed; a test that
    // stopped early could have left a session open.
    CV_Exit_Library();
    delete sim_;
    sim_ = nullptr;
  }

  // The requests the simulator's reader has served.
  static std::string Requests() {
    const std::string status = sim_->Control("status");
    const std::size_t at = status.find("requests=");
    // Cuts out one word, for example "requests=12" from "requests=12 other". If no space follows,
    // substr() stops at the end of the text; if the word is absent, the whole status text is
    // compared instead.
    return at == std::string::npos ? status : status.substr(at, status.find(' ', at) - at);
  }

  // Uses only EXPECT checks, so a failing call does not keep the remaining ones from running.
  void CallAll(const char* when) {
    for (const NullCall& c : GetParam().calls) {
      // Adds the session's state and the call's name to each failure, since the same checks run
      // for every call in three states.
      SCOPED_TRACE(std::string(when) + ", " + c.what);
      // New buffers for each call, so that a write by one call is not blamed on the next.
      Buffers buffers;
      buffers.Fill();
      // Taken right before the call because the count never starts from a known value. The
      // comparison holds only as long as asking for the status is not itself counted as a request.
      const std::string before = Requests();
      const int32_t result = c.call(buffers);
      if (c.result == kAnyLength) {
        EXPECT_GE(result, 0);
      } else {
        EXPECT_EQ(result, c.result) << CV_Get_ErrorText(result);
      }
      // Also holds for calls that were given a null status pointer: the local word then simply
      // keeps its filler.
      EXPECT_EQ(buffers.status, c.status.value_or(kUntouchedStatus));
      // Looks at every buffer, including those the call was not given and those passed as input.
      EXPECT_TRUE(buffers.Untouched()) << "an output was written";
      EXPECT_EQ(Requests(), before) << "something was sent";
    }
  }

  // Static because the suite's set-up and tear-down are static and one simulator serves all
  // parameters.
  static corvane::test::SimHarness* sim_;
};

corvane::test::SimHarness* NullPointerTest::sim_ = nullptr;

TEST_P(NullPointerTest, RefusedWithNothingSentOrWritten) {
  // Starts from a closed session whatever ran before, including a test that stopped halfway.
  CV_Exit_Library();
  CallAll("no session");
  // Fatal on failure: without a session the second pass would only repeat the first and prove
  // nothing about an open one. Port 1 is the COM1 that the simulator was given.
  ASSERT_EQ(CV_Init_Library(1, 0), 0);
  CallAll("a session open");
  CV_Exit_Library();
  // Differs from the first pass in that a session has existed, so state left behind by closing it
  // would show here.
  CallAll("the session closed");
}

// The last argument names each case after its export, so a single one can be picked with a filter.
// GoogleTest accepts only letters, digits and underscores, without duplicates, which C function
// names satisfy.
INSTANTIATE_TEST_SUITE_P(EveryExport, NullPointerTest, ::testing::ValuesIn(AllRows()),
                         [](const ::testing::TestParamInfo<ExportRow>& info) { return info.param.name; });

// The header's exports, by the declarations' names.
std::set<std::string> HeaderExports() {
  // A path that cannot be opened raises no error here; the text stays empty and so does the
  // returned set, which the coverage test checks for.
  std::ifstream file(CORVANE_PUBLIC_HEADER);
  std::stringstream text;
  text << file.rdbuf();
  // Needs a named string: the regex iterators below point into it and would dangle if they were
  // given the temporary from str().
  const std::string header = text.str();
  std::set<std::string> names;
  // The newline in front ties a match to CV_API at the start of a line, so its own #define is
  // passed over. The return type may be any text without a parenthesis, even over several lines.
  // In "CV_API const char* CV_Get_ErrorText(" the captured name is the word directly before the
  // parenthesis, and it must begin with C after a space or a star.
  const std::regex declaration(R"(\nCV_API\s+[^(]*?[\s*](C\w+)\s*\()");
  for (auto it = std::sregex_iterator(header.begin(), header.end(), declaration); it != std::sregex_iterator(); ++it)
    names.insert((*it)[1]);
  return names;
}

TEST(NullPointerCoverage, EveryExportOfTheHeaderHasARowAndEveryRowAnExport) {
  const std::set<std::string> declared = HeaderExports();
  // With an empty set the first loop below would pass without checking anything and the second
  // would fail for every row, so the test stops here with one message.
  ASSERT_GT(declared.size(), 100u) << "header not read";
  std::set<std::string> rows;
  // insert() reports false for a name already present, which catches an export that has both a
  // command row and a row of its own.
  for (const ExportRow& row : AllRows()) EXPECT_TRUE(rows.insert(row.name).second) << row.name << " twice";
  // The two loops check opposite directions: this one finds an export added without a row, the
  // next a row whose export was renamed, removed or misspelt.
  for (const std::string& name : declared) EXPECT_TRUE(rows.count(name)) << name << " has no row";
  for (const std::string& name : rows) EXPECT_TRUE(declared.count(name)) << name << " is not in the header";
}

}  // namespace
