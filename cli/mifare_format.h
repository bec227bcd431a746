// What corvane mifare reads from the command line and shows: sectors, block
// ranges, access values in words, blocks in hex with ASCII, keys from files
// or the environment, and the check that new access values keep a sector
// readable. Nothing here talks to the reader.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::cli {

using MifareKey = std::array<uint8_t, 6>;
using AccessValues = std::array<uint8_t, 4>;  // blocks 0, 1, 2 (groups in 16-block sectors) and the trailer

inline constexpr int kLastMifareSector = 39;

// Sectors a card has: 16 on a 1K card (SAK 08), 40 on a 4K card (SAK 18);
// none for other SAKs.
int SectorCountForSak(uint8_t sak);
const char* CardNameForSak(uint8_t sak);

int DataBlocksOf(int sector);  // 3 or 15
int FirstBlockOf(int sector);  // absolute

// "N" or "A-B": sectors 0-39, for --sectors. Empty optional and `error` set
// when the text is none.
std::optional<std::pair<int, int>> ParseSectorSpan(const std::string& text, std::string& error);
std::optional<int> ParseSector(const std::string& text, std::string& error);

// A block range within a sector, "N" or "F-L" (data blocks counted from 0),
// as the helpers' range byte: first block in bits 4-7, last in bits 0-3.
std::optional<uint8_t> ParseBlockRange(const std::string& text, int sector, std::string& error);
// One data block of the sector, counted from 0.
std::optional<int> ParseBlockInSector(const std::string& text, int sector, std::string& error);

// Hex bytes with optional spaces or colons ("00 11 22", "001122").
std::optional<std::vector<uint8_t>> ParseHexBytes(const std::string& text);

// "0,0,0,4": the four access values 0-7.
std::optional<AccessValues> ParseAccessValues(const std::string& text, std::string& error);

// Keys as 12 hex digits; spaces, colons and line ends between them are allowed.
// The error never repeats the text, which may be a key.
std::optional<std::vector<MifareKey>> ParseKeys(const std::string& text, size_t count, std::string& error);

// "04 A2 3B 91 ...  |..;.....|": 16 bytes in hex, then printable ASCII.
std::string HexWithAscii(const uint8_t* bytes, size_t count);

// The words for an access value: of a data block, or of the trailer.
std::string DataAccessWords(uint8_t value);
std::string TrailerAccessWords(uint8_t value);
// Whether key B may be read under the trailer's access value (then key B
// opens nothing).
bool KeyBReadable(uint8_t trailer_value);

// What a data block's access value lets each key do.
enum class DataOperation { kRead, kWrite, kIncrement, kDecrement };  // decrement: also restore and transfer
// The keys that may do op on a block of this access value: "key A", "key
// B", "key A or key B", or "" for none.
std::string KeysAllowed(uint8_t value, DataOperation op);

// Why new access values would leave the sector unreadable or locked with the
// key used (key B when `key_b`); empty when they do not.
std::vector<std::string> AccessDangers(const AccessValues& values, bool key_b);

// Trailer bytes 6-8 for the access values (with their inverted copies).
std::array<uint8_t, 3> AccessBytesOf(const AccessValues& values);
// The access values of trailer bytes 6-8, or none when the bytes contradict
// their inverted copies (a card refuses such a trailer).
std::optional<AccessValues> AccessValuesOf(const uint8_t* bytes);

}  // namespace corvane::cli
