// The scenario fields of MIFARE Classic cards and of the reader's key store,
// for the scenario parser (scenario.cpp) alone.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "carddata/mifare_dump.h"
#include "sim/scenario/scenario.h"

namespace corvane::sim {

// The "mifare_classic" object of a type A card at `path`: the card's memory,
// and where the card's own fields left them out, its SAK and ATQA. Throws
// ScenarioError naming source, field and problem.
MifareClassicMemory ParseMifareClassic(const nlohmann::json& value, const std::string& path, const std::string& source,
                                       bool sak_given, bool atqa_given, TypeACard& card);

// A MIFARE Classic card from a whole dump: its blocks as they are (the
// trailers' keys and access bits the card's own), UID, SAK and ATQA from
// block 0 and the file's card data. Throws ScenarioError "WHERE: problem".
MifareClassicCard MifareClassicFromDump(const carddata::MifareDump& dump, const std::string& where);
// The same from a dump file (any of its forms); `where` starts each message
// and the file's own name follows it.
MifareClassicCard MifareClassicFromDumpFile(const std::string& path, const std::string& where);

// The reader's "mifare_keys": {"SLOT": "6 key bytes", ...}, slots 0 to 31.
MifareKeyStore ParseMifareKeys(const nlohmann::json& value, const std::string& path, const std::string& source);

}  // namespace corvane::sim
