// The scenario fields of MIFARE Classic cards and of the reader's key store,
// for the scenario parser (scenario.cpp) alone.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "sim/scenario/scenario.h"

namespace corvane::sim {

// The "mifare_classic" object of a type A card at `path`: the card's memory,
// and where the card's own fields left them out, its SAK and ATQA. Throws
// ScenarioError naming source, field and problem.
MifareClassicMemory ParseMifareClassic(const nlohmann::json& value, const std::string& path, const std::string& source,
                                       bool sak_given, bool atqa_given, TypeACard& card);

// The reader's "mifare_keys": {"SLOT": "6 key bytes", ...}, slots 0 to 31.
MifareKeyStore ParseMifareKeys(const nlohmann::json& value, const std::string& path, const std::string& source);

}  // namespace corvane::sim
