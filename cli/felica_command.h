// corvane felica: the FeliCa card in the reader's field through the
// library's FeliCa helpers: its identity, system codes and service tree
// (info), blocks read and written without encryption (read, write), and
// every service that opens without a key (dump).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"

namespace corvane::cli {

struct FelicaOptions {
  std::string port = "SER1";
  std::optional<int> rate;    // 212 or 424; unset: either, 424 first
  double time_seconds = 5.0;  // how long to wait for a FeliCa card
  bool json = false;
};

struct BlockRange {
  uint32_t first = 0;
  uint32_t last = 0;
};

// Command-line values; each gives the reason in why when it refuses.
// A service code: 4 hex digits ("090F", "0x090F") with a service attribute.
std::optional<uint16_t> ParseServiceCode(const std::string& text, std::string& why);
// "N" or "N-M", decimal block numbers 0 to 65535, N not above M.
std::optional<BlockRange> ParseBlockRange(const std::string& text, std::string& why);
// Hex bytes (spaces, ':' or '-' between bytes allowed), 16 a block.
std::optional<std::vector<uint8_t>> ParseBlockData(const std::string& text, std::string& why);

// Read or Write Without Encryption parameters after the IDm for count
// blocks of one service from first on (without the block data).
std::vector<uint8_t> BlockRequest(uint16_t service, uint32_t first, uint32_t count);

// One node of the card's tree, as Search Service Code reports it.
struct FelicaNode {
  uint16_t code = 0;
  std::optional<uint16_t> end;  // set for an area
  uint16_t key_version = 0;
};

// The tree, one node a line, each area's nodes indented under it.
std::string FormatTree(const std::vector<FelicaNode>& nodes);
// "random, read/write, no key" and the like.
std::string ServiceKind(uint16_t code);
// "01 A8 (illegal block number)".
std::string StatusFlagsText(uint8_t flag1, uint8_t flag2);
// What a helper's refusal status word means, with its name.
std::string RefusalText(uint16_t status);

// Whether a service opens without a key, by its attribute.
bool OpensWithoutKey(uint16_t code);
// Whether path names a file a dump can be written to: its name ends in
// .json (any case); why says what is wrong when not.
bool DumpFileNameOk(const std::string& path, std::string& why);

using FelicaOutcome = Outcome;

// Each opens the reader on the port, waits for a FeliCa card, does its work
// and switches the field off and closes the reader again. A read whose range
// runs past the end of the service prints the blocks up to the end and says
// on standard error (with --json: in "end") at which block and why it
// stopped; that is a success when at least one block was read.
FelicaOutcome RunFelicaInfo(const FelicaOptions& options);
FelicaOutcome RunFelicaRead(const FelicaOptions& options, uint16_t service, BlockRange blocks);
// Every service that Search Service Code lists and that opens without a
// key, read from block 0 to its end, headed by the card's IDm, PMm and
// system codes; the services that need a key are listed as not read. With
// output (a .json name) the JSON document goes to that file, all or
// nothing, and standard output gets a summary (with --json the document).
// kExitSuccess when every service that opens without a key was read whole,
// kExitIncomplete (the services named on standard error) when some was not,
// the file written either way; kExitFailure when the reader or the file
// failed, the file then not written.
FelicaOutcome RunFelicaDump(const FelicaOptions& options, const std::string& output);
FelicaOutcome RunFelicaWrite(const FelicaOptions& options, uint16_t service, uint32_t first,
                             const std::vector<uint8_t>& data);

}  // namespace corvane::cli
