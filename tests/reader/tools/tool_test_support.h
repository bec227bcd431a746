// What the tool tests share: a scratch folder, firmware files written from
// bytes, and a scripted reader in place of the line (the exchange script of
// the command tests): every request is written down as it would go on the
// line, and a handler says what comes back.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "testing/firmware_text.h"
#include "tests/reader/commands/exchange_recorder.h"
#include "util/temp_dir.h"

namespace corvane::test {

// A fresh folder (under $TMPDIR), removed with everything in it.
class ScratchDir : public corvane::util::TempDir {
 public:
  ScratchDir() : TempDir("corvane-tools") {}

  std::string operator/(const std::string& name) const { return (path() / name).string(); }
  // The names in the folder, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// One request as the frame exchange would send it, and what comes back.
using SentRequest = SentExchange;
using ReaderReply = ExchangeAnswer;

// The exchange script with the tool tests' extra: a call at each exchange,
// before its answer (e.g. to post to a window).
class ScriptedReader : public ExchangeScript {
 public:
  using Handler = std::function<ReaderReply(const SentRequest&)>;

  explicit ScriptedReader(Handler handler)
      : ExchangeScript([this, handler = std::move(handler)](const SentRequest& sent) {
          if (on_exchange) on_exchange();
          return handler(sent);
        }) {}

  std::function<void()> on_exchange;
};

// A reply with data and status.
inline ReaderReply Answer(Bytes data, uint16_t status = 0x9000) {
  return ReaderReply{static_cast<int32_t>(data.size()), status, std::move(data), true};
}

}  // namespace corvane::test
