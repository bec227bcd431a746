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
};

struct FirmwareCheck {
  std::optional<FirmwareFile> file;  // none: refused
  std::string error;                 // why, naming the file and the line
};

// Reads the file once, for the checks, the image and the load header; the
// messages name path, the bytes come from read_from when it is given (the
// private copy below).
FirmwareCheck CheckFirmwareFile(const std::string& path, bool ignore_checksums, const std::string& read_from = {});

// A copy of a firmware file that only this process's user can change, in a
// folder of its own under $TMPDIR (else /tmp) and under the file's own name
// (the loader takes a load header from the ".a04" name): a load checks and
// sends this copy, so a file rewritten between the check and the load never
// reaches the reader unchecked. The destructor removes copy and folder.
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

// The tool CRC-16 of the first length bytes of the part from offset.
uint16_t PartCrc(const FirmwareFile& file, uint32_t offset, uint16_t length);

}  // namespace corvane::cli
