#include "cli/json_output.h"

#include <sstream>

#include "cli/hex_text.h"
#include "protocol/result_codes.h"
#include "protocol/status_words.h"
#include "wce_corvane.h"

namespace corvane::cli {
namespace {

const char* ResultName(int32_t result) {
  switch (result) {
#define CORVANE_RESULT_NAME(code, name, text) \
  case code: return #name;
    CORVANE_RESULT_CODE_LIST(CORVANE_RESULT_NAME)
#undef CORVANE_RESULT_NAME
    default: return nullptr;
  }
}

}  // namespace

Json StatusJson(uint16_t status) {
  const corvane::protocol::StatusWordInfo* entry = corvane::protocol::FindStatusWord(status);
  Json j;
  j["number"] = status;
  j["hex"] = Hex4(status);
  j["name"] = entry != nullptr ? Json(entry->name) : Json(nullptr);
  j["text"] = entry != nullptr ? Json(entry->text) : Json(nullptr);
  if (entry != nullptr && *entry->hint != '\0') j["hint"] = entry->hint;
  return j;
}

Json ResultJson(int32_t result) {
  const char* name = ResultName(result);
  Json j;
  j["code"] = result;
  j["name"] = name != nullptr ? Json(name) : Json(nullptr);
  j["text"] = CV_Get_ErrorText(result);
  return j;
}

std::string StatusWords(uint16_t status) {
  const corvane::protocol::StatusWordInfo* entry = corvane::protocol::FindStatusWord(status);
  if (entry == nullptr) return Hex4(status);
  return Hex4(status) + " (" + entry->name + ": " + entry->text + ")";
}

std::string StatusByteWords(uint8_t status) {
  const corvane::protocol::StatusWordInfo* entry = corvane::protocol::FindStatusWord(status);
  if (entry == nullptr) return Hex2(status);
  return Hex2(status) + " (" + entry->name + ": " + entry->text + ")";
}

std::string HintLine(uint16_t status) {
  const corvane::protocol::StatusWordInfo* entry = corvane::protocol::FindStatusWord(status);
  if (entry == nullptr || *entry->hint == '\0') return {};
  return std::string("\ncorvane: ") + entry->hint;
}

std::string Document(const Json& document) { return document.dump(2) + "\n"; }

std::string MessageOf(const std::string& error) {
  std::istringstream lines(error);
  std::string message;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("corvane: ", 0) == 0) line.erase(0, 9);
    message += (message.empty() ? "" : "\n") + line;
  }
  return message;
}

Json ErrorJson(const std::string& error, int exit_status, std::optional<int32_t> result,
               std::optional<uint16_t> status) {
  Json j;
  j["message"] = MessageOf(error);
  j["exit_status"] = exit_status;
  if (result) j["result"] = ResultJson(*result);
  if (status) j["status"] = StatusJson(*status);
  return j;
}

}  // namespace corvane::cli
