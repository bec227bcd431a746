// Firmware files written from bytes, for the tests and benchmarks of the
// tools and of the corvane tool: Intel HEX records with their checksums, and
// patterns.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace corvane::test {

using Bytes = std::vector<uint8_t>;

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string Hex2(unsigned value) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", value & 0xFF);
  return text;
}

inline std::string IntelRecord(const Bytes& fields) {
  unsigned sum = 0;
  std::string line = ":";
  for (uint8_t b : fields) {
    line += Hex2(b);
    sum += b;
  }
  return line + Hex2(0x100 - (sum & 0xFF)) + "\r\n";
}

// The record address of an image address: above the first 96 KiB the
// image comes from the window at 0x38000, which folds down onto it.
inline uint32_t UnfoldedAddress(size_t image_address) {
  return static_cast<uint32_t>(image_address < 0x18000 ? image_address : image_address + 0x20000);
}

// Intel HEX of the bytes at address 0 (16 per record, segment records past
// 64 KiB), skipping bytes equal to `hole` when given, and the end record.
// Segment records reach file addresses below 0x10FFF0, so images of up to
// 0xEFFF0 bytes.
inline std::string IntelHexOf(const Bytes& image, int hole = -1) {
  std::string text;
  uint32_t segment = 0;
  for (size_t at = 0; at < image.size(); at += 16) {
    const uint32_t file_at = UnfoldedAddress(at);
    const auto wanted = static_cast<uint32_t>(file_at >> 16 << 12);
    if (wanted != segment) {
      segment = wanted;
      text += IntelRecord({2, 0, 0, 2, static_cast<uint8_t>(segment >> 8), static_cast<uint8_t>(segment)});
    }
    const size_t end = std::min(image.size(), at + 16);
    size_t from = at;
    while (from < end) {
      while (from < end && image[from] == hole) ++from;
      size_t to = from;
      while (to < end && image[to] != hole) ++to;
      if (to > from) {
        const auto offset = static_cast<uint32_t>(UnfoldedAddress(from) - (segment << 4));
        Bytes fields = {static_cast<uint8_t>(to - from), static_cast<uint8_t>(offset >> 8),
                        static_cast<uint8_t>(offset), 0};
        fields.insert(fields.end(), image.begin() + static_cast<std::ptrdiff_t>(from),
                      image.begin() + static_cast<std::ptrdiff_t>(to));
        text += IntelRecord(fields);
      }
      from = to;
    }
  }
  return text + ":00000001FF\r\n";
}

// One S-record: type digit, then count, address and data bytes, with the
// count and the checksum (ones' complement of the sum) filled in.
inline std::string SRecord(char type, uint32_t address, size_t address_bytes, const uint8_t* data, size_t count) {
  Bytes fields{static_cast<uint8_t>(address_bytes + count + 1)};
  for (size_t k = address_bytes; k-- > 0;) fields.push_back(static_cast<uint8_t>(address >> (8 * k)));
  fields.insert(fields.end(), data, data + count);
  unsigned sum = 0;
  std::string line = std::string("S") + type;
  for (uint8_t b : fields) {
    line += Hex2(b);
    sum += b;
  }
  return line + Hex2(~sum & 0xFF) + "\r\n";
}

// S-records of the bytes at address 0: S2 records (24-bit addresses) of 16
// bytes at the addresses IntelHexOf uses, and the S9 that ends the file.
inline std::string SRecordsOf(const Bytes& image) {
  std::string text;
  for (size_t at = 0; at < image.size(); at += 16) {
    const size_t count = std::min<size_t>(16, image.size() - at);
    text += SRecord('2', UnfoldedAddress(at), 3, image.data() + at, count);
  }
  return text + SRecord('9', 0, 2, nullptr, 0);
}

// Bytes that show where they came from.
inline Bytes Pattern(size_t size, uint8_t seed = 1) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + seed + (i >> 8));
  return bytes;
}

}  // namespace corvane::test
