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

namespace corvane_cli {

struct FirmwareFile {
  std::string syntax;  // "Intel HEX", "S-records", or both
  size_t records = 0;  // data records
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

// Reads the file once, for the checks, the image and the load header.
FirmwareCheck CheckFirmwareFile(const std::string& path, bool ignore_checksums);

// The tool CRC-16 of the first length bytes of the part from offset.
uint16_t PartCrc(const FirmwareFile& file, uint32_t offset, uint16_t length);

}  // namespace corvane_cli
