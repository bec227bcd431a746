// The simulated reader takes whatever arrives on its line: any byte stream,
// split anywhere, must give requests, drops or nothing, and every request it
// accepts must get an answer from the reader model without a crash.
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/reader/frame.h"
#include "sim/reader/reader_model.h"
#include "sim/scenario/scenario.h"

namespace {

using corvane::sim::Answer;
using corvane::sim::BuildAnswerFrame;
using corvane::sim::Field;
using corvane::sim::ReaderModel;
using corvane::sim::RequestParser;

struct Rig {
  corvane::sim::Scenario scenario = corvane::sim::ParseScenario(corvane::sim::DefaultScenarioText(), "built-in");
  const uint8_t serial[4] = {0x12, 0x34, 0x56, 0x78};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig rig;
  // A fresh reader each time, so that one input tells the whole story.
  corvane::protocol::KeystreamTable keystream(rig.serial);
  Field field(rig.scenario.cards);
  ReaderModel model(rig.scenario.reader, field);
  RequestParser parser(keystream);
  std::vector<RequestParser::Event> events;
  uint64_t now_us = 0;
  size_t at = 0;
  // Each chunk: one byte of length (and pause), then that many line bytes.
  while (at < size) {
    const size_t chunk = data[at] % 40;
    now_us += (data[at] & 0x80) != 0 ? 60'000 : 100;
    ++at;
    const size_t n = chunk < size - at ? chunk : size - at;
    parser.Feed(data + at, n, now_us, events);
    at += n;
    parser.Tick(now_us, events);
    for (const auto& e : events) {
      if (!e.is_request) continue;
      Answer answer = model.Handle(e.request, now_us / 1000);
      corvane::sim::Bytes frame = BuildAnswerFrame(answer, e.request.clear);
      if (frame.size() < 10) __builtin_trap();
    }
    events.clear();
  }
  return 0;
}
