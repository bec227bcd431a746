#include "protocol/command_table.h"

#include <array>

namespace corvane::protocol {
namespace {

constexpr std::array kCommandList = {
#define CORVANE_COMMAND_ENTRY(code, identifier, ...) row::identifier,
    CORVANE_COMMAND_LIST(CORVANE_COMMAND_ENTRY)
#undef CORVANE_COMMAND_ENTRY
};

// A lookup by index keeps CommandName constant-time for the trace of every
// frame; built at compile time from the same list.
constexpr std::array<const CommandInfo*, 256> BuildIndex() {
  std::array<const CommandInfo*, 256> index{};
  for (const CommandInfo& info : kCommandList) index[info.code] = &info;
  return index;
}

constexpr bool AscendingAndUnique() {
  for (std::size_t i = 1; i < kCommandList.size(); ++i) {
    if (kCommandList[i - 1].code >= kCommandList[i].code) return false;
  }
  return true;
}
static_assert(AscendingAndUnique(), "command list must be in ascending code order, each code once");

// Every column is a value the frame can carry, or one of the two markers.
constexpr bool ColumnsInRange() {
  auto ok = [](int32_t column, int32_t largest) {
    return column == kCaller || column == kComputed || (column >= 0 && column <= largest);
  };
  for (const CommandInfo& info : kCommandList) {
    if (!ok(info.control, 0xFF) || !ok(info.parameter, 0xFFFF) || !ok(info.length, 512) || !ok(info.time, 0xFFFF) ||
        !ok(info.limit, 0xFFFF))
      return false;
  }
  return true;
}
static_assert(ColumnsInRange(), "a command's fixed value does not fit its argument");

constexpr std::array<const CommandInfo*, 256> kIndex = BuildIndex();

}  // namespace

std::span<const CommandInfo> Commands() { return kCommandList; }

const CommandInfo* FindCommand(uint8_t code) { return kIndex[code]; }

const char* CommandName(uint8_t code) {
  const CommandInfo* info = kIndex[code];
  return info != nullptr ? info->name : "unknown";
}

bool CarriesKeys(uint8_t code) {
  const CommandInfo* info = kIndex[code];
  return info != nullptr && info->keys;
}

}  // namespace corvane::protocol
