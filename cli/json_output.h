// What every subcommand's --json shares: one vocabulary for status words,
// library results, identifiers and errors, and the document's form (one
// object, pretty-printed, ending with a line break). The schemas of the
// documents are in docs/json/.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace corvane::cli {

using Json = nlohmann::ordered_json;

// How every identifier is written: its bytes in hex, most significant first.
inline constexpr const char* kIdentifierOrder = "most significant byte first";

// A status word: {"number": 27010, "hex": "6982", "name": "SW_SECURITY_STATUS",
// "text": "security status not satisfied", "hint": ...}; "name" and "text"
// are null for a word the project does not know, "hint" is there only when
// something helps.
Json StatusJson(uint16_t status);

// A library result code: {"code": -101, "name": "CV_E_NO_ANSWER", "text":
// "no answer from the reader before the deadline"}; "name" null for a code
// the library does not define.
Json ResultJson(int32_t result);

// A status word in words, for the text: "6982 (SW_SECURITY_STATUS: security
// status not satisfied)", or the four digits alone for a word nobody named.
std::string StatusWords(uint16_t status);
// The same for a MIFARE block entry's status byte: "C5 (SW_MIFARE_ACCESS_DENIED: ...)".
std::string StatusByteWords(uint8_t status);
// "\ncorvane: " and the word's hint, when it has one; else "".
std::string HintLine(uint16_t status);

// The document as printed: pretty, then a line break.
std::string Document(const Json& document);

// The error object of a failure: {"message": ..., "exit_status": ...,
// "result": {...}, "status": {...}}; message is error's lines without
// their "corvane: ".
Json ErrorJson(const std::string& error, int exit_status, std::optional<int32_t> result = std::nullopt,
               std::optional<uint16_t> status = std::nullopt);

// The error's lines without their leading "corvane: ".
std::string MessageOf(const std::string& error);

}  // namespace corvane::cli
