// MIFARE Classic dumps as other tools read and write them: the raw binary
// dump (.mfd, .bin: the blocks in order, 16 bytes each), the emulator text
// (.eml: one block per line, 32 hex digits) and the JSON form
// ({"Created", "FileType": "mfcard", "Card": {...}, "blocks": {...},
// "SectorKeys": {...}}). Pure: no reader, no session. The corvane tool and
// the simulator read and write cards with the same code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::carddata {

using Block = std::array<uint8_t, 16>;
using Key = std::array<uint8_t, 6>;

enum class DumpFormat { kBinary, kEmulator, kJson };

// By the file's extension, any case: .mfd and .bin binary, .eml emulator
// text, .json JSON; none for any other name.
std::optional<DumpFormat> FormatFromName(std::string_view path);
// By a --format value: "mfd", "bin", "eml", "json"; none for any other.
std::optional<DumpFormat> FormatFromOption(std::string_view name);
const char* FormatName(DumpFormat format);  // "mfd", "eml", "json"

// Geometry of a card of 64 blocks (1K: 16 sectors of 4) or 256 blocks (4K:
// 32 sectors of 4, then 8 of 16).
size_t SectorCount(size_t block_count);
size_t SectorOf(size_t block);
size_t FirstBlockOf(size_t sector);
size_t BlocksIn(size_t sector);
size_t TrailerOf(size_t sector);
bool IsTrailer(size_t block);

// The keys known for one sector.
struct SectorKeys {
  std::optional<Key> a;
  std::optional<Key> b;
  bool operator==(const SectorKeys&) const = default;
};

// One card's contents. A block not read is empty.
struct MifareDump {
  std::vector<std::optional<Block>> blocks;  // 64 or 256
  // What the reader said of the card, when known (the JSON form's "Card");
  // empty when the file does not say. Block 0 holds UID, SAK and ATQA too.
  std::vector<uint8_t> uid;
  std::vector<uint8_t> atqa;
  std::optional<uint8_t> sak;
  // One per sector, or empty. A dump read from a file has one per sector:
  // the keys of the JSON form's SectorKeys where it lists the sector, else
  // those in the sector's trailer, if the trailer was read.
  std::vector<SectorKeys> keys;

  size_t SectorCount() const { return carddata::SectorCount(blocks.size()); }
  bool operator==(const MifareDump&) const = default;
};

// An empty dump of a 1K (64 blocks) or 4K (256 blocks) card, keys unknown.
MifareDump EmptyDump(size_t block_count);
// The blocks not read, in order.
std::vector<size_t> MissingBlocks(const MifareDump& dump);
// "5, 12 to 19": block numbers for a message (three or more in a row as a
// range).
std::string BlockList(const std::vector<size_t>& blocks);
// Writes each sector's known keys into its trailer, if the trailer was read:
// key A into bytes 0-5 and key B into bytes 10-15, as the common tools do
// (the card returns key A as zeros, and key B as zeros where the access
// bits hide it).
void WriteKnownKeysIntoTrailers(MifareDump& dump);

// A file that is no dump of this kind. what() is the whole message:
// "SOURCE: line 5: ..." or "SOURCE: block 12: ..." or "SOURCE: ...".
class DumpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a dump from the bytes of a file named `source` (used in messages
// only). The binary form takes 1024 or 4096 bytes; the emulator text takes
// 64 or 256 lines of 32 hex digits (either case, "--" pairs marking an
// unread byte make the block unread, CR LF and a last line without its end
// accepted); the JSON form takes "blocks" keyed by decimal block numbers
// (dashes for an unread block; every block of a 1K or a 4K card present,
// the size by the SAK of "Card" or the highest block), "Card" ("UID",
// "ATQA", "SAK" as hex text) and "SectorKeys" ("KeyA", "KeyB" as hex text),
// both optional. A JSON "FileType" other than "mfcard" is refused.
MifareDump ReadDump(std::string_view bytes, DumpFormat format, const std::string& source);
// Reads a regular file, the format by its extension, else by what the
// bytes look like (a leading '{' JSON, 1024 or 4096 bytes binary, else text).
MifareDump ReadDumpFile(const std::string& path, std::optional<DumpFormat> format = std::nullopt);

// The bytes of the dump in the given form. The binary and text forms hold
// every block: an unread block is written as 16 zero bytes in binary and
// as 32 dashes in the text; the caller refuses an incomplete dump unless it
// was asked to write it anyway. The JSON form writes an unread block as 32
// dashes, "Created": "corvane", "Card" when known, "SectorKeys" for sectors
// whose trailer or keys are known (KeyA and KeyB where known, else left
// out; AccessConditions as the 4 hex bytes 6-9 of the trailer,
// AccessConditionsText per block).
std::string WriteDump(const MifareDump& dump, DumpFormat format);

// Writes bytes to path with util::ReplaceFile: a regular file or a new name
// all-or-nothing beside the final target of its links (the links stay), a
// pipe or a device directly; mode 0600 when `private_file`, else the old
// file's mode or 0666 less the umask. Throws DumpError naming the path and
// the system's reason.
void WriteFileAtomically(const std::string& path, std::string_view bytes, bool private_file);

}  // namespace corvane::carddata
