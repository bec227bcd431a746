#include "cli/firmware_file_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "cli/hex_text.h"
#include "firmware/image_file.h"
#include "util/temp_dir.h"
#include "wce_corvane.h"

namespace corvane::cli {
namespace {

using corvane::firmware::Checksum;
using corvane::firmware::RecordEvent;
using corvane::firmware::RecordFault;
using corvane::firmware::RecordKind;
using corvane::firmware::RecordSyntax;

// Notes what the library does not: checksums, and where a refused record is.
// Given an image, it also stores each data record there as the reader's
// contents pass would, growing the image to the record's end, so that the
// file is read once for the checks and the image.
class Inspector final : public corvane::firmware::RecordObserver {
 public:
  explicit Inspector(std::vector<uint8_t>* image) : image_(image) {}

  void OnRecord(const RecordEvent& event) override {
    findings.OnRecord(event);
    const auto& record = event.record;
    if (record.syntax == RecordSyntax::kIntelHex) intel = true;
    if (record.syntax == RecordSyntax::kSRecord && record.kind != RecordKind::kSkipped) srecord = true;
    last_line = event.line;
    // Reading stops at a refused record: only its text is ever shown.
    if (record.kind == RecordKind::kInvalid) last_token.assign(event.token);
    last_length = event.token_length;
    last_fault = record.fault;
    if (record.kind == RecordKind::kData) {
      ++records;
      lowest = records == 1 ? event.image_address : std::min(lowest, event.image_address);
      last_address = event.image_address;
      last_count = record.count;
      if (image_ != nullptr) Store(event);
    }
    const bool read = record.kind == RecordKind::kData || record.kind == RecordKind::kEnd ||
                      record.kind == RecordKind::kSegment ||
                      (record.kind == RecordKind::kSkipped && record.syntax == RecordSyntax::kIntelHex);
    if (read && record.checksum != Checksum::kGood && record.checksum != Checksum::kNotApplicable) {
      ++bad_checksums;
      if (first_bad_line == 0) {
        first_bad_line = event.line;
        first_bad_missing = record.checksum == Checksum::kMissing;
      }
    }
  }

  bool intel = false;
  bool srecord = false;
  size_t records = 0;
  uint32_t lowest = 0;
  size_t bad_checksums = 0;
  size_t first_bad_line = 0;
  bool first_bad_missing = false;
  size_t last_line = 0;
  std::string last_token;
  size_t last_length = 0;
  RecordFault last_fault = RecordFault::kNone;
  uint32_t last_address = 0;
  uint8_t last_count = 0;
  bool unreadable_data = false;  // a data record whose bytes could not be stored
  corvane::firmware::FileFindings findings;

 private:
  void Store(const RecordEvent& event) {
    const uint64_t end = uint64_t{event.image_address} + event.record.count;
    // Beyond it the reader refuses the file (CV_E_IMAGE_TOO_LARGE) right after this.
    if (end > corvane::firmware::kMaxImageSize) return;
    // Grows geometrically: records come a few bytes at a time.
    if (end > image_->size()) image_->resize(end, corvane::firmware::kFill);
    const corvane::firmware::HexToken token(event.token, event.token_length);
    if (!token.Bytes(event.record.data_at, event.record.count, image_->data() + event.image_address)) {
      unreadable_data = true;
    }
  }

  std::vector<uint8_t>* image_;
};

std::string FirstNonHexNumber(const std::string& token) {
  const size_t prefix = token[0] == ':' ? 1 : 2;
  for (size_t i = prefix; i < token.size(); ++i) {
    if (corvane::firmware::HexDigitValue(token[i]) < 0) {
      const char c = token[i];
      if (c >= 0x21 && c <= 0x7E) return std::string("'") + c + "'";
      return "byte " + HexNumber(static_cast<unsigned char>(c), 2);
    }
  }
  return "a character";
}

std::string RecordError(const Inspector& seen) {
  const std::string where = "line " + std::to_string(seen.last_line) + ": ";
  switch (seen.last_fault) {
    case RecordFault::kTooLong:
      return where + "a record of " + std::to_string(seen.last_length) +
             " characters; the loader reads at most 51, that is at most 20 data bytes per record "
             "(for example srec_cat ... -obs=16)";
    case RecordFault::kTooShort: return where + "the record is shorter than its byte count needs";
    case RecordFault::kNotHex:
      return where + FirstNonHexNumber(seen.last_token) + " in the record is not a hexadecimal digit";
    case RecordFault::kNone: break;
  }
  return where + "the record cannot be read";
}

}  // namespace

std::string InputProblem(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  if (S_ISDIR(st.st_mode)) return "cannot open " + path + ": " + std::strerror(EISDIR);
  if (corvane::firmware::IsReadableKind(st.st_mode, true)) return {};
  const char* kind = S_ISCHR(st.st_mode)    ? "a character device"
                     : S_ISBLK(st.st_mode)  ? "a block device"
                     : S_ISSOCK(st.st_mode) ? "a socket"
                                            : "no regular file";
  return "cannot read " + path + ": " + kind + " is no firmware file (firmware files are read from files and pipes)";
}

std::string TooLongProblem(const std::string& path) {
  return path + ": longer than " + std::to_string(corvane::firmware::kMaxFileSize >> 20) +
         " MiB, more than the text of any firmware image (a 16 MiB image is about 45 MB of Intel HEX); "
         "reading stopped there";
}

FirmwareCheck CheckFirmwareFile(const std::string& shown, bool ignore_checksums, const std::string& read_from) {
  FirmwareCheck check;
  const std::string& path = read_from.empty() ? shown : read_from;
  check.error = InputProblem(shown);
  if (!check.error.empty()) return check;
  // The system's reason when it cannot be opened; a pipe is not opened here,
  // as its bytes would be gone.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) {
    std::FILE* probe = std::fopen(path.c_str(), "re");
    if (probe == nullptr) {
      check.error = "cannot open " + shown + ": " + std::strerror(errno);
      return check;
    }
    std::fclose(probe);
  }

  FirmwareFile file;
  file.header.assign(corvane::firmware::kLoadHeaderLength, 0xFF);
  Inspector seen(&file.image);
  uint32_t size = 0;
  int32_t result = 0;
  try {
    result = corvane::firmware::ReadImage(path.c_str(), nullptr, &size, file.header.data(),
                                          corvane::firmware::kLoadHeaderLength, &seen);
  } catch (const std::bad_alloc&) {
    result = CV_E_IMAGE_MEMORY;
  }
  const std::string name = shown + ": ";
  switch (result) {
    case 0: break;
    case CV_E_RECORD_FORMAT: check.error = name + RecordError(seen); return check;
    case CV_E_IMAGE_TOO_LARGE:
      check.error = name + "line " + std::to_string(seen.last_line) + ": data at " + HexNumber(seen.last_address, 6) +
                    " makes the image larger than 16 MiB, more than any reader holds";
      return check;
    case CV_E_FILE_TOO_LARGE: check.error = TooLongProblem(shown); return check;
    case CV_E_FILE_OPEN: check.error = "cannot open " + shown + ": " + std::strerror(errno); return check;
    case CV_E_NO_END_RECORD:
      check.error = name +
                    "the file ends without an end record (Intel HEX type 01 or S9; srec_cat writes S9 "
                    "only when given -execution-start-address)";
      return check;
    default: check.error = name + CV_Get_ErrorText(result) + " (" + std::to_string(result) + ")"; return check;
  }
  if (seen.bad_checksums != 0 && !ignore_checksums) {
    check.error = name + "line " + std::to_string(seen.first_bad_line) + ": the record's checksum is " +
                  (seen.first_bad_missing ? "missing" : "wrong") +
                  (seen.bad_checksums > 1 ? " (" + std::to_string(seen.bad_checksums) + " records in all)" : "") +
                  "; --ignore-checksums reads it anyway";
    return check;
  }

  if (seen.unreadable_data) {
    check.error = name + CV_Get_ErrorText(CV_E_RECORD_FORMAT) + " (" + std::to_string(CV_E_RECORD_FORMAT) + ")";
    return check;
  }
  file.size = size;
  file.image.resize(size, corvane::firmware::kFill);  // as large as the records made it, unless none
  file.syntax = seen.intel && seen.srecord ? "Intel HEX and S-records" : seen.intel ? "Intel HEX" : "S-records";
  file.records = seen.records;
  file.lowest = seen.lowest;
  file.has_load_header = corvane::firmware::HasLoadHeader(path);
  file.bad_checksums = seen.bad_checksums;
  file.findings = std::move(seen.findings);
  file.findings.Finish();
  check.file = std::move(file);
  return check;
}

PrivateCopy::PrivateCopy(const std::string& path) {
  error_ = InputProblem(path);
  if (!error_.empty()) return;
  std::FILE* in = std::fopen(path.c_str(), "rbe");
  if (in == nullptr) {
    error_ = "cannot open " + path + ": " + std::strerror(errno);
    return;
  }
  std::error_code made;
  folder_ = corvane::util::MakeTempDir("corvane-fw", made).string();
  if (folder_.empty()) {
    error_ = "cannot make a private folder for a copy of " + path + " in " + corvane::util::TempRoot().string() + ": " +
             made.message();
    std::fclose(in);
    return;
  }
  const size_t slash = path.rfind('/');
  copy_ = folder_ + "/" + (slash == std::string::npos ? path : path.substr(slash + 1));
  std::FILE* out = std::fopen(copy_.c_str(), "wbx");
  int error = out == nullptr ? errno : 0;
  char buffer[64 * 1024];
  uint64_t copied = 0;
  bool too_long = false;
  while (error == 0) {
    const size_t got = std::fread(buffer, 1, sizeof buffer, in);
    copied += got;
    // No more than one block beyond the bound is ever read.
    if (copied > corvane::firmware::kMaxFileSize) {
      too_long = true;
      break;
    }
    if (got != 0 && std::fwrite(buffer, 1, got, out) != got) error = errno != 0 ? errno : EIO;
    if (got < sizeof buffer) {
      if (std::ferror(in) != 0) error = errno != 0 ? errno : EIO;
      break;
    }
  }
  std::fclose(in);
  if (out != nullptr && std::fclose(out) != 0 && error == 0) error = errno;
  if (too_long) {
    error_ = TooLongProblem(path);
  } else if (error != 0) {
    error_ = "cannot copy " + path + " to " + copy_ + ": " + std::strerror(error);
  }
}

PrivateCopy::~PrivateCopy() {
  if (!copy_.empty()) unlink(copy_.c_str());
  if (!folder_.empty()) rmdir(folder_.c_str());
}

uint16_t PartCrc(const FirmwareFile& file, uint32_t offset, uint16_t length) {
  return corvane::firmware::ToolCrc16(file.image.data() + offset, length);
}

}  // namespace corvane::cli
