/*
 * Implements checking, converting and loading of firmware image files, and registers these as
 * subcommands. The three run functions build on one CheckFirmwareFile reading, whose image, size
 * and findings feed both a plain text and a JSON form of the report. PartProblem has to pass
 * before a part length is taken as image size minus offset, since that subtraction is unsigned.
 * Loading adds a session with the reader, a plan made from the reader's system information, a
 * confirmation, and a window whose messages drive the progress display. Registration hands the
 * command list closures that own their options, so the work happens after parsing.
 */
#include "cli/fw_command.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include "cli/command.h"
#include "cli/firmware_file_check.h"
#include "cli/hex_text.h"
#include "cli/info_command.h"
#include "cli/json_output.h"
#include "cli/load_progress.h"
#include "cli/number_option.h"
#include "cli/port_option.h"
#include "cli/reader_session.h"
#include "firmware/binary_file.h"
#include "firmware/load_plan.h"
#include "wce_corvane.h"
#include "wince/window.h"

namespace corvane::cli {
namespace {

// Serves only to turn byte counts into the block counts that are reported; nothing here cuts the
// image by it.
constexpr uint32_t kBlockSize = 512;

// Rounds up, so a last block that is only partly filled counts: 512 bytes give 1, 513 give 2, and
// an empty part gives 0.
uint32_t Blocks(uint32_t part) { return (part + kBlockSize - 1) / kBlockSize; }

using corvane::firmware::FileFindings;

// What the image part from offset would be; "" when it exists. An empty
// part is one only where it is to be loaded.
std::string PartProblem(const FirmwareFile& file, uint32_t offset, uint32_t crc_window, bool empty_allowed = true) {
  // Has to come before the subtraction: with a size of 0x1000 and an offset of 0x1400 the unsigned
  // difference would wrap to 0xFFFFFC00 and look like a huge part. An offset equal to the size is
  // let through and gives a part of 0 bytes.
  if (file.size < offset) {
    return "the image ends at " + HexNumber(file.size, 6) + ", before the start offset " + HexNumber(offset, 6);
  }
  const uint32_t part = file.size - offset;
  // The load passes false here, because its plan could have a CRC window of 0 and the test below
  // would then accept an empty part. The other callers leave the default.
  if (part == 0 && !empty_allowed) {
    return "the image ends at the start offset " + HexNumber(offset, 6) +
           ": its part is empty, there is nothing to load";
  }
  // A part exactly as long as the window passes, with a CRC length of 0. Callers rely on this test
  // when they later compute part minus window without a check of their own.
  if (part < crc_window) {
    return "the image part from " + HexNumber(offset, 6) + " holds " + std::to_string(part) +
           " bytes, fewer than the " + std::to_string(crc_window) + " its CRC length leaves out";
  }
  return {};
}

// What the reader checks of a part when its CRC length should be covered
// bytes: the length travels in 16 bits, so beyond 65535 it checks only the
// rest modulo 65536. "" when it checks them all.
std::string CrcShortfall(uint32_t covered, const char* whom) {
  // For 70000 bytes the cast below keeps 70000 - 65536 = 4464, so the text says that only 4464 of
  // the 70000 bytes are checked. 65535 still fits and gives no text.
  if (covered <= 0xFFFF) return {};
  return std::string(": the CRC length is kept to 16 bits, so ") + whom + " only " +
         std::to_string(static_cast<uint16_t>(covered)) + " of the " + std::to_string(covered) +
         " bytes it should cover";
}

// Adds one CRC to the text and to the JSON array together, so that both forms list the same ones.
// The offset must not lie beyond the image's end; RunCheck has PartProblem establish that first.
void CrcLine(std::ostream& out, Json& crcs, const char* label, const FirmwareFile& file, uint32_t offset,
             uint32_t window, const char* who) {
  const uint32_t part = file.size - offset;
  // A part shorter than the window gets no entry at all, as the difference taken next would wrap.
  // This is no error: the other CRCs are still listed.
  if (part < window) return;
  // Cut to 16 bits on purpose, so that the CRC shown is over the bytes the reader would take. A
  // part of 70000 bytes with a window of 576 should cover 69424, and the length becomes 3888.
  const auto length = static_cast<uint16_t>(part - window);
  const uint16_t crc = PartCrc(file, offset, length);
  out << label << HexNumber(crc, 4) << " over " << length << " bytes (" << who << ")"
      << CrcShortfall(part - window, "these readers check") << "\n";
  // Here "covers" is the full count and "length" the one cut to 16 bits; a script sees a shortfall
  // when the two differ.
  crcs.push_back({{"crc", HexNumber(crc, 4)}, {"length", length}, {"covers", part - window}, {"for", who}});
}

// Both ends are inclusive, and a range of a single line is written in the singular.
std::string Lines(size_t from, size_t to) {
  return from == to ? "line " + std::to_string(from) : "lines " + std::to_string(from) + " to " + std::to_string(to);
}

std::string DataLikeText(const corvane::firmware::DataLikeToken& token) {
  return "line " + std::to_string(token.line) + ": \"" + token.start + "\"";
}

// The type is the digit character of the record, not a number, which is why it is appended to "0"
// and compared with '4'. Whatever is not '4' is worded as a segment address, whose value counts in
// units of 16 bytes: 0x1400 becomes address 0x14000.
std::string AddressText(const corvane::firmware::AddressRecord& record) {
  const std::string start = "line " + std::to_string(record.line) + ": type 0" + record.type;
  if (record.type == '4') {
    return start + " (extended linear address) " + HexNumber(record.value, 4) +
           " is not read: the data after it stays at its 16-bit addresses";
  }
  return start + " (extended segment address) " + HexNumber(record.value, 4) + ": the data after it goes to " +
         HexNumber(record.value << 4, 6) + " and above, where the reader's addresses fold";
}

// The end of an overlap is exclusive and the text names the last address inside it, hence the
// minus 1: from 0x100 to 0x110 reads as 0x100 to 0x10F.
std::string OverlapText(const corvane::firmware::Overlap& overlap) {
  return HexNumber(overlap.from, 6) + " to " + HexNumber(overlap.to - 1, 6) + ": set by " +
         Lines(overlap.first_from, overlap.first_to) + ", then again by " +
         Lines(overlap.later_from, overlap.later_to) + " (the later records are kept)";
}

// Only exactly 1 takes the singular; 0 takes the plural.
std::string Count(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// fw check's lines for what the reader skips, moves or overwrites.
void FindingLines(std::ostream& out, const FileFindings& findings) {
  // The label heads whichever of the two kinds of skipped tokens is printed first. After that it
  // becomes blanks of the same width, so a second line stays aligned and does not repeat the
  // heading.
  const char* label = "skipped:     ";
  if (!findings.data_like().empty()) {
    out << label
        << Count(findings.data_like().size(), "token that looks like a data record",
                 "tokens that look like data records")
        << ", not read:\n";
    for (const auto& token : findings.data_like()) out << "  " << DataLikeText(token) << "\n";
    label = "             ";
  }
  if (findings.other_skipped() != 0) {
    out << label << Count(findings.other_skipped(), "other token", "other tokens")
        << " (titles; S0, S5, S7, S8 records), not read\n";
  }
  if (findings.start_addresses() != 0) {
    out << "start:       " << Count(findings.start_addresses(), "start address record", "start address records")
        << " (Intel HEX types 03 and 05), not used\n";
  }
  // The same scheme as above: the first record carries the heading and the rest are indented under
  // it. With no records nothing is printed, not even the heading.
  label = "addresses:   ";
  for (const auto& record : findings.address_records()) {
    out << label << AddressText(record) << "\n";
    label = "             ";
  }
  label = "overlaps:    ";
  for (const auto& overlap : findings.overlaps()) {
    out << label << OverlapText(overlap) << "\n";
    label = "             ";
  }
}

// What fw check found, for --json.
Json FindingsJson(const FileFindings& findings) {
  // Made as an array explicitly, as are the two below, so that a file without such findings gives
  // [] and not null; a script can loop over it without a test.
  Json data_like = Json::array();
  for (const auto& token : findings.data_like()) data_like.push_back({{"line", token.line}, {"start", token.start}});
  Json addresses = Json::array();
  for (const auto& record : findings.address_records()) {
    addresses.push_back({{"line", record.line},
                         {"type", std::string("0") + record.type},
                         {"value", record.value},
                         {"text", AddressText(record)}});
  }
  Json overlaps = Json::array();
  for (const auto& overlap : findings.overlaps()) {
    // The last address is inclusive here too, so the numbers agree with the text beside them.
    overlaps.push_back({{"from", overlap.from}, {"to", overlap.to - 1}, {"text", OverlapText(overlap)}});
  }
  return {{"doubtful", findings.Doubtful()},
          {"data_like", data_like},
          {"other_skipped", findings.other_skipped()},
          {"start_addresses", findings.start_addresses()},
          {"address_records", addresses},
          {"overlaps", overlaps}};
}

// An error: its line on err, or with --json its object.
int Refuse(std::ostream& err, bool json, const std::string& message, int status,
           std::optional<int32_t> result = std::nullopt) {
  // Returns the status it was given, so that a caller can report and leave in one statement. Both
  // forms go to err, which leaves standard output without a partial report. The optional result is
  // the library's code; it is handed on only for the JSON error.
  if (json) {
    err << Json{{"error", ErrorJson("corvane: " + message, status, result)}}.dump() << "\n";
  } else {
    err << "corvane: " << message << "\n";
  }
  return status;
}

// The document so far with the error as its member, for a failure after
// some of it was found.
int RefuseInDocument(std::ostream& out, Json document, const std::string& message, int status,
                     std::optional<int32_t> result = std::nullopt) {
  // The document came in by value, so the error is added to a copy and the caller's document stays
  // as it was. Unlike Refuse, this prints to out, because the document is the report itself and
  // the error is one member of it.
  document["error"] = ErrorJson("corvane: " + message, status, result);
  out << Document(document);
  return status;
}

// Discards what is written to it: a --json load's text and progress lines.
class NullStream final : public std::ostream {
 public:
  // A stream without a buffer has its bad bit set from the start, so every insertion is dropped.
  // Its state therefore says nothing about the real output, and RunLoad tests out, not this
  // stream, for write errors.
  NullStream() : std::ostream(nullptr) {}
};

// Why convert and load stop at a file whose check found doubts: the first
// of them, and how many more; "" when there is none or force is given.
std::string DoubtProblem(const FirmwareFile& file, const std::string& path, bool force) {
  const FileFindings& findings = file.findings;
  // Force silences the doubts only; part and size problems are found elsewhere and still refuse
  // the file.
  if (force || !findings.Doubtful()) return {};
  std::string first;
  if (!findings.data_like().empty()) {
    first = DataLikeText(findings.data_like().front()) + " looks like a data record but is not read";
  } else if (!findings.address_records().empty()) {
    first = AddressText(findings.address_records().front());
  } else {
    // Reached when the file is doubtful and neither of the other lists has an entry, so the doubt
    // must be an overlap. If Doubtful() ever covers a further kind of finding, this chain needs a
    // branch for it, or front() would be called on an empty list.
    first = OverlapText(findings.overlaps().front());
  }
  // The first doubt is already named, so it is taken off: with three doubts the text ends in "and
  // 2 more". The count is at least 1 here, as a file without doubts has returned above.
  const size_t more = findings.DoubtCount() - 1;
  if (more != 0) first += ", and " + Count(more, "more", "more") + " (corvane fw check " + path + " lists them)";
  return first;
}

// A message-only window whose procedure feeds the progress bar; the loader
// dispatches its messages after each block on this thread. After a stop
// signal it closes the session there, between two blocks, so that the
// loader's next exchange fails at once and the load ends.
struct ProgressWindow {
  // The window keeps a pointer to this object, so the object must stay in place while messages can
  // be dispatched. The handle is the last member and is initialized last, when both references are
  // already bound.
  ProgressWindow(LoadProgress& bar, ReaderSession& reader)
      : progress(bar), session(reader), handle(CreateMessageWindow(&ProgressWindow::Procedure, this)) {}
  ~ProgressWindow() { DestroyWindow(handle); }
  static LRESULT Procedure(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
    auto& self = *static_cast<ProgressWindow*>(GetWindowUserData(window));
    if (message == CV_MSG_PROGRESS) self.progress.OnMessage(w_param, l_param);
    // Tested on every message, not just on progress ones. Several messages may arrive after the
    // signal, and RunLoad closes the session as well, so Close() has to bear being called more
    // than once.
    if (StopSignal() != 0) self.session.Close();
    return 0;
  }
  LoadProgress& progress;
  ReaderSession& session;
  HWND handle;
};

// Seconds on a clock that never goes back, so setting the system time during a load does not
// disturb it. The starting point is arbitrary: only differences between two calls mean anything.
double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

}  // namespace

std::string BlocksText(uint32_t count) { return std::to_string(count) + (count == 1 ? " block" : " blocks"); }

// Builds the text and the JSON document side by side and prints one of them at the end. Failures
// up to the file check give the error alone; later ones still print what was found, in text mode
// as a report on out followed by the error on err, with --json as one document on out that holds
// the error.
int RunCheck(const CheckOptions& options, std::ostream& out, std::ostream& err) {
  const auto offset = ParseNumber32(options.offset);
  if (!offset) return Refuse(err, options.json, "--offset: " + NumberCheck(options.offset), kExitUsage);
  const FirmwareCheck check = CheckFirmwareFile(options.file, options.ignore_checksums);
  if (!check.file) return Refuse(err, options.json, check.error, kExitFailure);
  const FirmwareFile& file = *check.file;
  std::ostringstream text;
  text << "file:        " << options.file << " (" << file.syntax << ", " << file.records << " data records"
       << (file.has_load_header ? ", a load header" : "")
       << (file.bad_checksums != 0 ? ", " + std::to_string(file.bad_checksums) + " bad checksums ignored"
                                   : ", checksums good")
       << ")\n";
  FindingLines(text, file.findings);
  Json document;
  document["file"] = options.file;
  document["syntax"] = file.syntax;
  document["records"] = file.records;
  document["load_header"] = file.has_load_header;
  document["bad_checksums"] = file.bad_checksums;
  document["findings"] = FindingsJson(file.findings);
  // Without data records there is no first or last address to tell. The other branch takes size -
  // 1, which for an image of size 0 would wrap to 0xFFFFFFFF.
  if (file.records == 0) {
    text << "data:        none\n";
    document["data"] = nullptr;
  } else {
    text << "data:        " << HexNumber(file.lowest, 6) << " to " << HexNumber(file.size - 1, 6) << "\n";
    document["data"] = {{"first", file.lowest}, {"last", file.size - 1}};
  }
  text << "image size:  " << file.size << " bytes (" << HexNumber(file.size, 6) << ")\n";
  document["image_size"] = file.size;
  // With a window of 0 and empty parts allowed, only an offset beyond the image's end fails. An
  // offset right at the end is reported as 0 bytes in 0 blocks.
  const std::string problem = PartProblem(file, *offset, 0);
  if (!problem.empty()) {
    if (options.json) return RefuseInDocument(out, document, options.file + ": " + problem, kExitFailure);
    out << text.str();
    return Refuse(err, false, options.file + ": " + problem, kExitFailure);
  }
  const uint32_t part = file.size - *offset;
  text << "part:        from " << HexNumber(*offset, 6) << ": " << part << " bytes in " << BlocksText(Blocks(part))
       << "\n";
  document["part"] = {{"offset", *offset}, {"bytes", part}, {"blocks", Blocks(part)}};
  // The three calls below differ in how many bytes at the end of the part the CRC leaves out. A
  // part of 5000 bytes gets a CRC over 5000 and one over 4424 bytes, but none for the window of
  // 7680.
  Json crcs = Json::array();
  CrcLine(text, crcs, "CRC-16:      ", file, *offset, 0, "readers that check the whole part");
  CrcLine(text, crcs, "             ", file, *offset, 576, "fw convert; product 51, hardware 11 and 14");
  CrcLine(text, crcs, "             ", file, *offset, 7680, "hardware 15");
  document["crcs"] = crcs;
  // Comes last, so the user sees the whole report, CRCs included, and the exit status still tells
  // a script that convert and load would refuse the file.
  if (file.findings.Doubtful()) {
    const std::string doubt = options.file +
                              ": the file may not give the image it looks like (see above); fw convert and fw load "
                              "refuse it unless --force";
    if (options.json) return RefuseInDocument(out, document, doubt, kExitFailure);
    out << text.str();
    return Refuse(err, false, doubt, kExitFailure);
  }
  out << (options.json ? Document(document) : text.str());
  return kExitSuccess;
}

// Refuses in a fixed order: unreadable numbers, a file that fails its check, doubts, then a part
// that is missing or too short. Nothing is written to the output before all four have passed.
int RunConvert(const ConvertOptions& options, std::ostream& out, std::ostream& err) {
  const auto offset_number = ParseNumber32(options.offset);
  const auto value_number = ParseNumber32(options.value);
  if (!offset_number || !value_number) {
    // When both numbers are bad the message names --offset; --value is named only when the offset
    // was good.
    return Refuse(err, options.json,
                  offset_number ? "--value: " + NumberCheck(options.value) : "--offset: " + NumberCheck(options.offset),
                  kExitUsage);
  }
  const uint32_t offset = *offset_number;
  const uint32_t value = *value_number;
  // One reading of the file for the checks and the image; the binary file
  // is written by the same code as the library's conversion.
  const FirmwareCheck check = CheckFirmwareFile(options.input, options.ignore_checksums);
  if (!check.file) return Refuse(err, options.json, check.error, kExitFailure);
  const FirmwareFile& file = *check.file;
  const std::string doubt = DoubtProblem(file, options.input, options.force);
  if (!doubt.empty()) {
    return Refuse(err, options.json, "cannot convert " + options.input + ": " + doubt + "; --force converts it anyway",
                  kExitFailure);
  }
  // Passing this guarantees that the part is at least as long as the window, which the CRC length
  // computed after the writing depends on.
  const std::string problem = PartProblem(file, offset, corvane::firmware::kConvertCrcWindow);
  if (!problem.empty())
    return Refuse(err, options.json, "cannot convert " + options.input + ": " + problem, kExitFailure);
  const uint32_t part = file.size - offset;
  uint16_t crc = 0;
  // "-": the binary file is what goes to standard output, so the line that
  // says what was written goes to standard error.
  const bool to_standard_output = options.output == "-";
  const std::string where = to_standard_output ? "standard output" : options.output;
  int32_t result = 0;
  if (to_standard_output) {
    // The binary goes straight to the file descriptor, past the stream's buffer. Text still
    // waiting in the buffer would otherwise come out after the binary or in the middle of it.
    out.flush();
    result = corvane::firmware::WriteBinaryTo(STDOUT_FILENO, file.image.data() + offset, part, value, crc);
  } else {
    result = corvane::firmware::WriteBinaryFile(options.output.c_str(), file.image.data() + offset, part, value, crc);
  }
  if (result != 0) {
    // Saved before the message is put together, since the calls and allocations that build it may
    // change errno.
    const int error = errno;
    return Refuse(
        err, options.json,
        "converting " + options.input + " to " + where + " failed: " + ResultText(result) + ": " + std::strerror(error),
        kExitFailure, result);
  }
  // Cut to 16 bits like the lengths fw check lists: with the window of 576, a part of 70576 bytes
  // would cover 70000 and is reported as 4464.
  const auto crc_length = static_cast<uint16_t>(part - corvane::firmware::kConvertCrcWindow);
  if (options.json) {
    Json document;
    document["input"] = options.input;
    document["output"] = to_standard_output ? "-" : options.output;
    // The 8 bytes in front of the image are the value (4), the CRC length (2) and the CRC (2), so
    // a part of 5000 bytes makes a file of 5008.
    document["bytes"] = part + 8;
    document["value"] = HexNumber(value, 8);
    document["crc_length"] = crc_length;
    document["crc"] = HexNumber(crc, 4);
    document["offset"] = offset;
    // The binary took standard output: the document goes to standard error.
    (to_standard_output ? err : out) << Document(document);
    return kExitSuccess;
  }
  (to_standard_output ? err : out) << "wrote " << where << ": " << part + 8 << " bytes (value " << HexNumber(value, 8)
                                   << ", CRC length " << crc_length << ", CRC " << HexNumber(crc, 4)
                                   << ", the image from " << HexNumber(offset, 6) << ")\n";
  return kExitSuccess;
}

// Goes from the cheap and harmless to the irreversible: copy and check the file, open the reader,
// ask who it is, plan the load, fit the image to the plan, confirm, load. Refusals up to the
// opening of the port put a bare error on err. Later failures go through fail, which with --json
// prints the document gathered so far. Stops before the load, or after a complete one, go through
// stopped.
int RunLoad(const LoadOptions& options, std::istream& in, std::ostream& out, std::ostream& err, bool terminal) {
  // With --json the text goes nowhere and the document is printed at the end.
  NullStream null;
  std::ostream& text = options.json ? null : out;
  Json document;
  document["port"] = options.port;
  document["file"] = options.file;
  // For failures once the port is open. It captures the document by reference, so the printed one
  // holds whatever was added up to the moment of the call.
  const auto fail = [&](const std::string& message, std::optional<int32_t> result = std::nullopt) {
    if (options.json) return RefuseInDocument(out, document, message, kExitFailure, result);
    return Refuse(err, false, message, kExitFailure, result);
  };
  // The reader gets the bytes that were checked, whatever happens to the
  // file while the user is asked.
  const PrivateCopy copy(options.file);
  if (!copy.ok()) return Refuse(err, options.json, copy.error(), kExitFailure);
  // The messages name the user's file while the bytes come from the copy. The copy has to live
  // until the loader has returned, as its destructor removes the file the loader is given.
  const FirmwareCheck check = CheckFirmwareFile(options.file, options.ignore_checksums, copy.path());
  if (!check.file) return Refuse(err, options.json, check.error, kExitFailure);
  const FirmwareFile& file = *check.file;
  // Settled before the session is opened, so a doubtful file is refused without touching the port.
  const std::string doubt = DoubtProblem(file, options.file, options.force);
  if (!doubt.empty()) {
    return Refuse(err, options.json,
                  "firmware not loaded: " + options.file + ": " + doubt + "; --force loads it anyway; nothing was sent",
                  kExitFailure);
  }
  ReaderSession session(options.port, FieldUse::kNone);
  // A stop before the load sends nothing more; the session closes.
  const auto stopped = [&] {
    // Closed before the line is printed, so the port is already free when the user reads that the
    // command has stopped.
    session.Close();
    if (options.json) {
      Json error = ErrorJson(StopLine(), StopExitStatus());
      // Keeps the name up to its first space. A name without a space is kept whole, since substr
      // then gets npos as its length.
      error["signal"] = StopSignalName().substr(0, StopSignalName().find(' '));
      err << Json{{"error", error}}.dump() << "\n";
    } else {
      err << StopLine() << "\n";
    }
    return StopExitStatus();
  };
  if (!session.open()) return Refuse(err, options.json, session.error(), kExitFailure, session.result());
  char product[CV_PRODUCT_TEXT_SIZE];
  char firmware[CV_FIRMWARE_TEXT_SIZE];
  int32_t result = CV_TOOL_GetProductStr(product);
  // Asked only if the first call succeeded, so that a failure of that one is not overwritten and
  // the test below covers both calls.
  if (result >= 0) result = CV_TOOL_GetFirmwareStr(firmware);
  if (result < 0) {
    return fail("reading the identity of the reader on " + options.port + " failed: " + ResultText(result), result);
  }
  text << "reader on " << options.port << ":\n" << TerminalLines(product) << TerminalLines(firmware);
  // Parsed back from its text so that the identity becomes a nested object in the document and not
  // a quoted string.
  document["reader"] = Json::parse(IdentityJson(options.port, TerminalLines(product), TerminalLines(firmware)));

  // How this reader takes its firmware, as the loader will decide it.
  uint8_t info[128] = {};
  uint16_t status = 0;
  result = CV_Get_SysInfo(0, info, &status);
  if (result < 0) {
    return fail("asking the reader on " + options.port + " for its kind failed: " + ResultText(result), result);
  }
  const corvane::firmware::LoadPlan plan = corvane::firmware::PlanLoad(info, result);
  if (!plan.known) {
    return fail("the reader on " + options.port + " (product " + HexNumber(info[4], 2) + ", hardware " +
                HexNumber(info[6], 2) + ") is not of a kind the firmware loader knows; nothing was sent");
  }
  // The start offset and window come from the reader's plan, so a file that fw check accepts can
  // still be refused here. With an offset of 0x1400, an image of 0x1400 bytes leaves an empty
  // part, and false makes that an error.
  const std::string problem = PartProblem(file, plan.start_offset, plan.crc_window, false);
  if (!problem.empty()) return fail(options.file + " does not fit this reader: " + problem + "; nothing was sent");
  const uint32_t part = file.size - plan.start_offset;
  const uint16_t crc_length = corvane::firmware::CrcLength(plan, part);
  const uint16_t crc = PartCrc(file, plan.start_offset, crc_length);
  const bool short_record = plan.record == corvane::firmware::FinalRecord::kShort;
  text << "firmware " << options.file << ": image of " << file.size << " bytes; from "
       << HexNumber(plan.start_offset, 6) << ": " << part << " bytes in " << BlocksText(Blocks(part)) << ", CRC "
       << HexNumber(crc, 4) << " over " << crc_length << " bytes, " << (short_record ? "short" : "long")
       << " final record" << CrcShortfall(part - plan.crc_window, "this reader checks") << "\n"
       << std::flush;
  document["image_size"] = file.size;
  document["part"] = {{"offset", plan.start_offset}, {"bytes", part}, {"blocks", Blocks(part)}};
  document["crc"] = {{"crc", HexNumber(crc, 4)}, {"length", crc_length}, {"covers", part - plan.crc_window}};
  document["final_record"] = short_record ? "short" : "long";
  // Stays null in every document printed before success, so a script can tell a load that failed
  // or was refused from one that went through.
  document["loaded"] = nullptr;
  // Why standard output stopped taking the report, while the reason is known.
  const int output_error = out.good() ? 0 : errno;

  if (!options.yes) {
    // The question goes to err, so that out carries nothing but the report or the JSON document,
    // even when it is redirected.
    err << "Load this firmware into the reader on " << options.port << "? [y/N] " << std::flush;
    std::string answer;
    const bool answered = ReadAnswer(in, answer);
    // Tested before the answer: a signal may end the reading without one, and the user would then
    // be told "not confirmed" with the wrong exit status. The newline ends the line the question
    // stands on.
    if (StopSignal() != 0) {
      err << "\n";
      return stopped();
    }
    // Only these three spellings load. An empty line, "Yes" and the end of the input all count as
    // no, which sends nothing.
    if (!answered || (answer != "y" && answer != "Y" && answer != "yes")) {
      return fail("firmware not loaded: not confirmed (--yes loads without asking)");
    }
  }
  // The last point at which a stop leaves the reader as it was. It also catches a signal that came
  // with --yes, where the branch above is skipped.
  if (StopSignal() != 0) return stopped();

  // A script's --json keeps standard error free of progress lines.
  LoadProgress progress(options.json && !terminal ? static_cast<std::ostream&>(null) : err, terminal, &Now);
  // Declared after the progress and the session, so it is destroyed before them and its window
  // never outlives the objects its procedure refers to.
  ProgressWindow window(progress, session);
  // Does not return until the load has ended; the window procedure runs inside this call. A result
  // of 2 means success, the reader's final answer being two bytes long; all other values are
  // handled as failures below.
  result = CV_TOOL_LoadFirmware(copy.path().c_str(), &window.handle);
  progress.Finish();
  // The final message comes after the last block's dispatch: it is the
  // reader's answer, not progress.
  uint32_t answer = 0;
  MSG message;
  // Empties the queue without waiting. Only after a successful load is the message with 255 taken
  // as the reader's answer; after a failure it is dispatched like the others and reaches the
  // progress display.
  while (PeekMessage(&message, window.handle, 0, 0, PM_REMOVE)) {
    if (message.message == CV_MSG_PROGRESS && message.wParam == 255 && result == 2) {
      answer = static_cast<uint32_t>(message.lParam);
    } else {
      DispatchMessage(&message);
    }
  }
  // A stop counts as an interruption only when the load did not complete. With a result of 2 the
  // reader has its firmware, so the success is reported first and the stop is dealt with at the
  // very end.
  if (StopSignal() != 0 && result != 2) {
    session.Close();
    const std::string words = "loading " + options.file + " into the reader on " + options.port +
                              " was interrupted by " + StopSignalName() + " after " +
                              std::to_string(progress.blocks_sent()) + " of " + BlocksText(Blocks(part)) +
                              ": the reader needs a new load; its port is closed";
    // Does not go through fail, since that returns the general failure status and a stopped load
    // must return the one for its signal.
    if (options.json) return RefuseInDocument(out, document, words, StopExitStatus());
    err << "corvane: " << words << "\n";
    return StopExitStatus();
  }
  if (result != 2) {
    // A negative result is a library error and is handed on as a code. A result of 0, 1 or more
    // than 2 is the length of an unexpected answer: it is only described in the message, and no
    // code is attached.
    return fail("loading " + options.file + " into the reader on " + options.port + " failed after " +
                    std::to_string(progress.blocks_sent()) + " of " + BlocksText(Blocks(part)) + ": " +
                    (result < 0 ? ResultText(result) : "the reader's answer had " + std::to_string(result) + " bytes"),
                result < 0 ? std::optional<int32_t>(result) : std::nullopt);
  }
  const std::string loaded =
      BlocksText(Blocks(part)) + ", " + std::to_string(part) + " bytes; the reader answered " + HexNumber(answer, 4);
  document["loaded"] = {{"blocks", Blocks(part)}, {"bytes", part}, {"answer", HexNumber(answer, 4)}};
  // Cleared so that a nonzero value after the printing comes from the printing. The flushes below
  // make a full disk or a closed pipe show up now, before the stream's state is tested.
  errno = 0;
  if (options.json) {
    out << Document(document) << std::flush;
  } else {
    out << "firmware loaded: " << loaded << "\n" << std::flush;
  }
  if (!out.good()) {
    // The user learns that the reader has its new firmware, before the
    // line that says the report is missing.
    const int reason = output_error != 0 ? output_error : errno;
    err << "corvane: firmware loaded into the reader on " << options.port << ": " << loaded << "\n" << std::flush;
    StandardOutputWritten(reason);
    return kExitFailure;
  }
  // A stop that came during the final command: the load is whole.
  if (StopSignal() != 0) return stopped();
  return kExitSuccess;
}

// Each subcommand's options live in a shared object. CLI11 keeps references to its fields and
// fills them while parsing, and the closure in the command list holds a share, so the options are
// still there when the command runs after this function has returned.
void AddFwCommand(CLI::App& root, CommandList& commands) {
  CLI::App* fw = root.add_subcommand("fw", "Firmware image files: check, convert, load into the reader");
  // Exactly one of the subcommands has to be given; a bare "corvane fw" is a usage error.
  fw->require_subcommand(1);
  fw->footer(
      "Firmware files are Intel HEX or S-records (S1/S2/S3 with S9; srec_cat writes S9 only with "
      "-execution-start-address), optionally with the 120-byte load header of \".a04\" files, read from a "
      "regular file or a pipe and no further than 64 MiB. A record holds at most 20 data bytes (srec_cat ... "
      "-obs=16). Every record's checksum is verified before anything is written or sent; --ignore-checksums "
      "reads a file in spite of them.\n"
      "What the reader would skip or move is checked too: tokens that look like data records but are not read (a "
      "damaged ':' or 'S'), Intel HEX type 04 records (skipped: the data after them stays at its 16-bit "
      "addresses) and type 02 records with a nonzero value, data records that overlap once addresses fold. fw "
      "check lists them; convert and load refuse such a file unless --force.\n"
      "fw convert writes OUT by what stands there: a regular file or a new name is written whole under a "
      "temporary name in its own folder and renamed over, keeping the old file's mode (and owner and group where "
      "allowed); a symbolic link is followed and stays, its target gets the bytes; other hard links of the file "
      "keep the old bytes; a pipe, a device or a terminal is written to directly, never replaced; - is standard "
      "output.\n"
      "--json prints what each subcommand found or did as one object (docs/json/fw.schema.json).\n"
      "Numbers are decimal or 0x hex. Exit status: 0 done, 2 refused or failed (named on standard error), 64 a "
      "usage error, 130 (143) stopped by Ctrl-C (SIGTERM) with the port closed; a load stopped so leaves the "
      "reader needing a new load. corvane --baud N fw load ... loads a reader whose line runs at N baud.\n\n"
      "Examples:\n"
      "  corvane fw check reader.hex\n"
      "  corvane fw convert reader.hex reader.bin --offset 0x1400\n"
      "  corvane fw load reader.a04 --port COM3");

  auto check = std::make_shared<CheckOptions>();
  CLI::App* check_app = fw->add_subcommand("check", "Report a firmware file's span, image size and CRCs (no reader)");
  check_app->add_option("FILE", check->file, "The firmware file")->required();
  check_app->add_option("--offset", check->offset, "Start offset of the image part (default 0), e.g. --offset 0x1400")
      ->option_text("N")
      ->check(CLI::Validator(NumberCheck, ""));
  check_app->add_flag("--ignore-checksums", check->ignore_checksums,
                      "Read records whose checksum is wrong or missing, e.g. --ignore-checksums");
  check_app->footer(
      "Lists the tokens the reader skips that look like data records, the address records that move data where "
      "addresses fold, the data records that overlap, and counts what else is skipped (titles, S0/S5/S7/S8 "
      "records, start addresses); such findings make the status 2. Tells, for each kind of reader, how many bytes "
      "its CRC covers (the CRC length is kept to 16 bits).\n\n"
      "Example:\n"
      "  corvane fw check reader.hex --offset 0x1400\n"
      "      the part a reader with hardware 11, 12, 14 or 20 takes, with its CRCs");
  // The closure captures the pointer, not the values, because at this point nothing has been
  // parsed yet. The global options are applied first, since RunCheck gets its options as const and
  // takes them as final.
  commands.push_back(Command{check_app, [check] {
                               ApplyGlobalOptions(*check);
                               return RunCheck(*check, std::cout, std::cerr);
                             }});

  auto convert = std::make_shared<ConvertOptions>();
  CLI::App* convert_app = fw->add_subcommand("convert", "Write a firmware file as a binary firmware file");
  convert_app->add_option("IN", convert->input, "The firmware file")->required();
  convert_app
      ->add_option("OUT", convert->output,
                   "The binary firmware file to write (a file is replaced whole; - for standard output)")
      ->required();
  convert_app
      ->add_option("--offset", convert->offset, "Start offset of the image part (default 0), e.g. --offset 0x1400")
      ->option_text("N")
      ->check(CLI::Validator(NumberCheck, ""));
  convert_app
      ->add_option("--value", convert->value,
                   "The 32-bit value of the file's first 4 bytes (default 0), e.g. --value 0x4B211000")
      ->option_text("V")
      ->check(CLI::Validator(NumberCheck, ""));
  convert_app->add_flag("--ignore-checksums", convert->ignore_checksums,
                        "Read records whose checksum is wrong or missing, e.g. --ignore-checksums");
  convert_app->add_flag("--force", convert->force,
                        "Convert a file whose check found data records skipped, addresses that fold or records that "
                        "overlap (fw check lists them), e.g. --force");
  convert_app->footer(
      "The output: the value (4 bytes), CRC length = part length - 576 (2), the CRC-16 over that many bytes of "
      "the part (2), all big-endian, then the image from the offset.\n"
      "A regular file or a new name at OUT appears whole or not at all: it is written under a temporary name in "
      "its own folder and renamed over, with the old file's mode (and owner and group where allowed). A symbolic "
      "link is followed and stays; its target gets the bytes. Other hard links of the file keep the old bytes. A "
      "named pipe, a device or a terminal is written to directly, never replaced. - writes the binary to "
      "standard output (and what was written to standard error, with --json as its document).\n\n"
      "Examples:\n"
      "  corvane fw convert reader.hex reader.bin --value 0x12345678\n"
      "      the whole image, its first 4 bytes 12 34 56 78\n"
      "  corvane fw convert reader.hex - --offset 0x1400 | xxd | head\n"
      "      the binary from 0x1400 on, as hex");
  // The same pattern as for the check: the options are read when the closure runs, with the global
  // ones applied before RunConvert sees them.
  commands.push_back(Command{convert_app, [convert] {
                               ApplyGlobalOptions(*convert);
                               return RunConvert(*convert, std::cout, std::cerr);
                             }});

  auto load = std::make_shared<LoadOptions>();
  CLI::App* load_app = fw->add_subcommand("load", "Load a firmware file into the reader");
  load_app->add_option("FILE", load->file, "The firmware file")->required();
  load_app->add_flag("--yes", load->yes, "Load without asking for confirmation, e.g. --yes");
  load_app->add_flag("--ignore-checksums", load->ignore_checksums,
                     "Read records whose checksum is wrong or missing, e.g. --ignore-checksums");
  load_app->add_flag("--force", load->force,
                     "Load a file whose check found data records skipped, addresses that fold or records that "
                     "overlap (fw check lists them), e.g. --force");
  load_app->footer(
      "Shows the reader's identity and the image's part, size and CRC for this reader (and how many bytes it "
      "checks when the CRC length passes 16 bits), asks before loading unless --yes, shows the progress (a bar on "
      "a terminal, lines otherwise) on standard error, and ends with the reader's answer. An empty part is "
      "refused. From the first block on the reader has no valid firmware until a load completes.\n\n"
      "Examples:\n"
      "  corvane fw load reader.a04\n"
      "  corvane fw load reader.hex --port COM3 --yes\n"
      "  corvane --baud 9600 fw load reader.hex --yes\n"
      "      a reader whose line runs at 9600 baud");
  commands.push_back(Command{load_app, [load] {
                               ApplyGlobalOptions(*load);
                               // Looks at standard error, not standard output, because that is
                               // where the question and the progress go. With the output
                               // redirected to a file the user still gets the bar.
                               return RunLoad(*load, std::cin, std::cout, std::cerr, ::isatty(STDERR_FILENO) != 0);
                             }});
}

}  // namespace corvane::cli
