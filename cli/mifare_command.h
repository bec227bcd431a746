// corvane mifare: MIFARE Classic 1K and 4K cards through the library's
// sector helpers: dump, read and write data blocks, value blocks, sector
// trailers, and keys loaded into the reader's slots.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"

namespace corvane::cli {

struct MifareOptions {
  std::string port = "SER1";
  int key_slot = 0;
  std::string key = "a";               // "a" or "b"
  std::optional<std::string> sectors;  // dump: "A-B"
  std::string sector;
  std::string range;                               // read, write
  std::string data;                                // write: hex
  std::string action;                              // value: get, set, inc, dec, restore; trailer: get, set
  std::string block;                               // value
  std::optional<std::string> number;               // value: N or the restore target
  std::optional<std::string> access;               // trailer set: "0,0,0,4"
  std::optional<std::string> keys_file, keys_env;  // trailer set: key A then key B
  std::optional<std::string> gpb;                  // trailer set
  bool yes = false;
  bool force = false;
  std::optional<std::string> key_file, key_env;  // load-key
  std::optional<std::string> keys;               // dump, read, restore, diff: the key file
  int load_slot = 31;                            // the slot the keys of --keys and --dict are loaded into
  bool ignore_uid = false;                       // a key file made for another card
  std::optional<std::string> output, format;     // dump
  bool partial = false;                          // dump
  std::string file;                              // restore, diff
  bool trailers = false;                         // restore
  std::vector<std::string> dictionaries;         // keys
  bool show_keys = false;                        // keys
  bool json = false;
};

// Exit status of diff when blocks differ (as cmp); errors are kExitFailure.
inline constexpr int kExitDiffer = 1;

using MifareOutcome = Outcome;

// Each runs one subcommand against the reader on options.port.
MifareOutcome RunMifareDump(const MifareOptions& options);
MifareOutcome RunMifareRead(const MifareOptions& options);
MifareOutcome RunMifareWrite(const MifareOptions& options);
MifareOutcome RunMifareValue(const MifareOptions& options);
MifareOutcome RunMifareTrailer(const MifareOptions& options);
MifareOutcome RunMifareLoadKey(const MifareOptions& options);
MifareOutcome RunMifareRestore(const MifareOptions& options);
MifareOutcome RunMifareDiff(const MifareOptions& options);
MifareOutcome RunMifareKeys(const MifareOptions& options);

}  // namespace corvane::cli
