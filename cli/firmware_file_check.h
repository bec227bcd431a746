// What corvane checks of a firmware file before it converts or loads it:
// every record the loader reads must be readable and carry a good checksum
// (the library ignores checksums), so a corrupted file never reaches a
// reader; and the image that comes of it, for sizes and CRCs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "firmware/file_findings.h"

namespace corvane::cli {

struct FirmwareFile {
  std::string syntax;   // "Intel HEX", "S-records", or both
  size_t records = 0;   // data records
  uint32_t lowest = 0;  // lowest image address a data record sets
  uint32_t size = 0;    // the image's size (highest end)
  std::vector<uint8_t> image;
  std::vector<uint8_t> header;  // the 120-byte load header, 0xFF without one
  bool has_load_header = false;
  size_t bad_checksums = 0;  // records read in spite of their checksum (ignore_checksums)
  // What is skipped, where addresses fold, what overlaps: told by fw check,
  // refused by convert and load unless --force.
  corvane::firmware::FileFindings findings;
};

struct FirmwareCheck {
  std::optional<FirmwareFile> file;  // none: refused
  std::string error;                 // why, naming the file and the line
};

// Reads the file once, for the checks, the image and the load header; the
// messages name path, the bytes come from read_from when it is given (the
// private copy below). Only regular files and pipes are read, and no more
// than firmware::kMaxFileSize bytes of them.
FirmwareCheck CheckFirmwareFile(const std::string& path, bool ignore_checksums, const std::string& read_from = {});

// A copy of a firmware file that only this process's user can change, in a
// folder of its own under $TMPDIR (else /tmp) and under the file's own name
// (the loader takes a load header from the ".a04" name): a load checks and
// sends this copy, so a file rewritten between the check and the load never
// reaches the reader unchecked. A pipe is copied as it is read; anything
// else that is no regular file, and anything longer than
// firmware::kMaxFileSize, is refused. The destructor removes copy and folder.
class PrivateCopy {
 public:
  explicit PrivateCopy(const std::string& path);
  ~PrivateCopy();
  PrivateCopy(const PrivateCopy&) = delete;
  PrivateCopy& operator=(const PrivateCopy&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& path() const { return copy_; }
  const std::string& error() const { return error_; }  // naming the file and why

 private:
  std::string folder_;
  std::string copy_;
  std::string error_;
};

// "" when path names something a firmware file is read from (a regular
// file, a pipe, or nothing: opening it will say why), else why not, naming
// path: "cannot open DIR: Is a directory", "cannot read /dev/zero: a
// character device is no firmware file ...".
std::string InputProblem(const std::string& path);

// Why reading stopped at firmware::kMaxFileSize, naming path.
std::string TooLongProblem(const std::string& path);

// The tool CRC-16 of the first length bytes of the part from offset.
uint16_t PartCrc(const FirmwareFile& file, uint32_t offset, uint16_t length);

}  // namespace corvane::cli
