#include "firmware/image_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "firmware/intel_hex_reader.h"
#include "firmware/srecord_reader.h"
#include "wce_corvane.h"

namespace corvane::firmware {
namespace {

// The white space that separates tokens: space, tab, line feed, vertical
// tab, form feed, carriage return.
bool IsSpace(char c) { return c == ' ' || static_cast<unsigned char>(c - '\t') <= '\r' - '\t'; }

// Reads white-space separated tokens, keeping the first characters of each
// and counting its whole length, so a long token costs no memory and is
// never read past. The file is taken in large blocks: a firmware file has a
// few million characters, and one library call for each costs more than all
// the rest of the reading.
class TokenStream {
 public:
  // The buffers are filled before they are read; clearing 32 KiB per file would be wasted.
  explicit TokenStream(std::FILE* file) : file_(file) {}  // NOLINT(cppcoreguidelines-pro-type-member-init)

  // Counts the lines of bytes read without the token reader (the header).
  void CountLines(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) line_ += bytes[i] == '\n' ? 1 : 0;
  }

  bool Next() {
    // Locals, not members, in the loops: a store to a member could change
    // the characters as far as the compiler knows, and it would read them
    // again after each.
    size_t at = at_;
    size_t end = end_;
    size_t line = line_;
    for (;;) {
      while (at < end && IsSpace(block_[at])) {
        line += block_[at] == '\n' ? 1 : 0;
        ++at;
      }
      if (at < end) break;
      if (!Fill()) {
        line_ = line;
        return false;
      }
      at = 0;
      end = end_;
    }
    line_ = token_line_ = line;
    size_t kept = 0;
    size_t length = 0;
    for (;;) {
      const size_t from = at;
      at = TokenEnd(at, end);
      const size_t run = at - from;
      const size_t keep = std::min(run, sizeof kept_ - kept);
      std::memcpy(kept_ + kept, block_ + from, keep);
      kept += keep;
      length += run;
      if (at < end || !Fill()) break;
      at = 0;
      end = end_;
    }
    // A token cut by the end of what is read is no token.
    if (too_long_) return false;
    at_ = at;
    kept_size_ = kept;
    length_ = length;
    return true;
  }

  HexToken token() const { return HexToken(std::string_view(kept_, kept_size_), length_); }
  size_t line() const { return token_line_; }

  // Where the token that goes on at `at` ends in the block: at its first
  // white space character, or at `end`. Eight characters at a time while
  // none of them is below 0x21, as every white space character is.
  size_t TokenEnd(size_t at, size_t end) const {
    constexpr uint64_t kOnes = 0x0101010101010101u;
    while (at + 8 <= end) {
      uint64_t word;
      std::memcpy(&word, block_ + at, 8);
      const uint64_t below = (word - kOnes * 0x21) & ~word & (kOnes * 0x80);
      if (below == 0) {
        at += 8;
        continue;
      }
      // The first marked character is one below 0x21; those before it are not.
      at += static_cast<size_t>(std::endian::native == std::endian::little ? std::countr_zero(below)
                                                                           : std::countl_zero(below)) /
            8;
      break;
    }
    // Here (or in the last few characters of the block) one at a time: a
    // control character below 0x21 is part of the token.
    while (at < end && !IsSpace(block_[at])) ++at;
    return at;
  }

  // Whether reading stopped at kMaxFileSize rather than at the file's end.
  bool too_long() const { return too_long_; }

  // The bytes read before the token reader (the header) count too.
  void Count(size_t bytes) { read_ += bytes; }

 private:
  // A new block from the file; at_ and end_ describe it. No more than one
  // byte beyond kMaxFileSize is ever read.
  bool Fill() {
    at_ = 0;
    end_ = 0;
    if (read_ > kMaxFileSize) {
      too_long_ = true;
      return false;
    }
    const uint64_t room = kMaxFileSize + 1 - read_;
    end_ = std::fread(block_, 1, static_cast<size_t>(std::min<uint64_t>(sizeof block_, room)), file_);
    read_ += end_;
    if (read_ > kMaxFileSize) {
      too_long_ = true;
      end_ = 0;
    }
    return end_ > 0;
  }

  std::FILE* file_;
  char block_[32 * 1024];
  size_t at_ = 0;
  size_t end_ = 0;
  char kept_[kMaxRecordLength + 1];
  size_t kept_size_ = 0;
  size_t length_ = 0;
  size_t line_ = 1;
  size_t token_line_ = 1;
  uint64_t read_ = 0;
  bool too_long_ = false;
};

// Opens path for reading when it names a regular file, or a pipe where
// pipes are taken; anything else is not opened at all (a device may never
// end, or act on being opened): null with errno EISDIR for a directory,
// EINVAL for the others. What was opened is looked at again, in case
// another file took the name meanwhile.
std::FILE* OpenInput(const char* path, bool pipes) {
  if (path == nullptr) {
    errno = ENOENT;
    return nullptr;
  }
  struct stat st {};
  if (::stat(path, &st) != 0) return nullptr;
  if (!IsReadableKind(st.st_mode, pipes)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : S_ISFIFO(st.st_mode) ? ESPIPE : EINVAL;
    return nullptr;
  }
  std::FILE* file = std::fopen(path, "re");
  if (file == nullptr) return nullptr;
  if (::fstat(::fileno(file), &st) != 0 || !IsReadableKind(st.st_mode, pipes)) {
    std::fclose(file);
    errno = EINVAL;
    return nullptr;
  }
  return file;
}

class File {
 public:
  File(const char* path, bool pipes) : file_(OpenInput(path, pipes)) {}
  ~File() {
    if (file_ != nullptr) std::fclose(file_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  std::FILE* get() const { return file_; }

 private:
  std::FILE* file_;
};

uint8_t* DefaultReserve(size_t size) { return new (std::nothrow) uint8_t[size == 0 ? 1 : size]; }

ImageReserveFn g_reserve = &DefaultReserve;

}  // namespace

uint32_t FoldAddress(uint32_t address) {
  if (address >= 0x38000) return address - 0x20000;
  if (address >= 0x28000) return address - 0x18000;
  if (address >= 0x18000) return address - 0x10000;
  return address;
}

bool HasLoadHeader(std::string_view path) { return path.size() >= 4 && path.substr(path.size() - 4) == ".a04"; }

bool IsReadableKind(unsigned mode, bool pipes) { return S_ISREG(mode) || (pipes && S_ISFIFO(mode)); }

int32_t ReadImage(const char* path, uint8_t* image, uint32_t* size, uint8_t* header, uint8_t header_length,
                  RecordObserver* observer) {
  return ReadImageFrom(path, true, image, size, header, header_length, observer);
}

int32_t ReadImageFrom(const char* path, bool pipes, uint8_t* image, uint32_t* size, uint8_t* header,
                      uint8_t header_length, RecordObserver* observer) {
  File file(path, pipes);
  if (file.get() == nullptr) return CV_E_FILE_OPEN;
  if (size == nullptr) return CV_E_IMAGE_SIZE;
  const bool size_pass = image == nullptr;
  if (size_pass) {
    *size = 0;
  } else {
    std::memset(image, kFill, *size);
  }

  TokenStream tokens(file.get());
  if (header != nullptr) std::memset(header, kFill, header_length);
  if (HasLoadHeader(path != nullptr ? std::string_view(path) : std::string_view())) {
    uint8_t raw[256];
    const size_t got = std::fread(raw, 1, header_length, file.get());
    if (header != nullptr) std::memcpy(header, raw, got);
    tokens.CountLines(raw, got);
    tokens.Count(got);
  }

  IntelHexReader intel;
  SRecordReader srecord;
  RecordReader* const readers[] = {&intel, &srecord};
  // The checksums are only for whoever looks at the records.
  for (RecordReader* reader : readers) {
    reader->Restart();
    reader->VerifyChecksums(observer != nullptr);
  }

  while (tokens.Next()) {
    const HexToken token = tokens.token();
    Record record;
    for (RecordReader* reader : readers) {
      if (reader->Claims(token)) {
        record = reader->Read(token);
        break;
      }
    }
    const uint32_t folded = record.kind == RecordKind::kData ? FoldAddress(record.address) : 0;
    if (observer != nullptr)
      observer->OnRecord(RecordEvent{tokens.line(), token.text(), token.length(), record, folded});
    switch (record.kind) {
      case RecordKind::kInvalid: return CV_E_RECORD_FORMAT;
      case RecordKind::kEnd: return 0;
      case RecordKind::kData: {
        const uint64_t end = uint64_t{folded} + record.count;
        if (end > kMaxImageSize) return CV_E_IMAGE_TOO_LARGE;
        if (size_pass) {
          if (end > *size) *size = static_cast<uint32_t>(end);
          break;
        }
        if (end > *size) return CV_E_RECORD_RANGE;
        if (!token.Bytes(record.data_at, record.count, image + folded)) return CV_E_RECORD_FORMAT;
        break;
      }
      case RecordKind::kSegment:
      case RecordKind::kSkipped: break;
    }
  }
  return tokens.too_long() ? CV_E_FILE_TOO_LARGE : CV_E_NO_END_RECORD;
}

int32_t ReadFirmwareImage(const char* path, uint8_t* header, uint32_t start_offset, uint32_t crc_window,
                          FirmwareImage& image) {
  uint32_t size = 0;
  // Read twice: a pipe would have nothing left for the second reading.
  int32_t result = ReadImageFrom(path, false, nullptr, &size, nullptr, kLoadHeaderLength);
  if (result != 0) return result;
  if (size < start_offset) return CV_E_OFFSET_RANGE;
  // An empty part would leave the reader without code: no caller sends one.
  if (size - start_offset < std::max<uint32_t>(crc_window, 1)) return CV_E_IMAGE_SHORT;
  image.bytes = ReserveImage(size);
  if (image.bytes == nullptr) return CV_E_IMAGE_MEMORY;
  image.size = size;
  // The file may have changed since the size pass: its result counts too.
  result = ReadImageFrom(path, false, image.bytes.get(), &image.size, header, kLoadHeaderLength);
  if (result != 0) image.bytes.reset();
  return result;
}

std::unique_ptr<uint8_t[]> ReserveImage(size_t size) { return std::unique_ptr<uint8_t[]>(g_reserve(size)); }

void SetImageReserveForTesting(ImageReserveFn reserve) { g_reserve = reserve != nullptr ? reserve : &DefaultReserve; }

uint16_t ToolCrc16(const uint8_t* data, uint16_t length) {
  // tables[0][v]: the register after its eight shifts when its low byte is
  // v, so a byte at a time gives what a bit at a time does; tables[k][v]:
  // the same k bytes further on, so four bytes are taken at once.
  static constexpr auto kTables = [] {
    std::array<std::array<uint16_t, 256>, 4> tables{};
    for (unsigned value = 0; value < 256; ++value) {
      uint16_t crc = static_cast<uint16_t>(value);
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : crc >> 1;
      tables[0][value] = crc;
    }
    for (size_t k = 1; k < 4; ++k) {
      for (unsigned value = 0; value < 256; ++value) {
        const uint16_t before = tables[k - 1][value];
        tables[k][value] = static_cast<uint16_t>((before >> 8) ^ tables[0][before & 0xFF]);
      }
    }
    return tables;
  }();
  uint16_t crc = 0xCAFE;
  size_t i = 0;
  for (; i + 4 <= length; i += 4) {
    const uint16_t low = static_cast<uint16_t>(crc ^ (data[i] | data[i + 1] << 8));
    crc = static_cast<uint16_t>(kTables[3][low & 0xFF] ^ kTables[2][low >> 8] ^ kTables[1][data[i + 2]] ^
                                kTables[0][data[i + 3]]);
  }
  for (; i < length; ++i) crc = static_cast<uint16_t>((crc >> 8) ^ kTables[0][(crc ^ data[i]) & 0xFF]);
  return crc;
}

}  // namespace corvane::firmware
