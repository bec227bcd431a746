// Keys for MIFARE Classic sectors: dictionaries to try (one 12-digit hex key
// per line) and the key file the tool writes of what it found.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "carddata/mifare_dump.h"

namespace corvane::carddata {

// Adds the keys of one dictionary file's text to `keys`, in file order,
// each key once over all files. A line holds one key (12 hex digits, upper
// or lower case) and may end with a comment after '#'; a line that starts
// with '#' (after blanks) and a blank line hold nothing; CR LF accepted.
// Anything else throws DumpError "SOURCE: line N: ...".
void AddDictionary(std::vector<Key>& keys, std::string_view text, const std::string& source);
// The same for a file; a file that cannot be read throws naming the path
// and the system's reason.
void AddDictionaryFile(std::vector<Key>& keys, const std::string& path);

// The key file: {"FileType": "mfkeys", "Card": {"UID": "..."},
// "SectorKeys": {"0": {"KeyA": "FFFFFFFFFFFF", "KeyB": null}, ...}}.
// A dump in the JSON form is read as a key file too (its SectorKeys).
struct KeyFile {
  std::vector<uint8_t> uid;      // the card the keys were found on, if known
  std::vector<SectorKeys> keys;  // one per sector (16 or 40)
};
KeyFile ReadKeyFile(std::string_view text, const std::string& source);
KeyFile ReadKeyFileAt(const std::string& path);
std::string WriteKeyFile(const KeyFile& file);
// Written with mode 0600, all-or-nothing.
void WriteKeyFileAt(const std::string& path, const KeyFile& file);

}  // namespace corvane::carddata
