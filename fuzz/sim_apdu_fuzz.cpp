// The command APDUs a simulated ISO/IEC 14443-4 card or security module
// takes are outside input: any bytes must get a response and a status word,
// without reading past the command or a file, whatever the card's selection
// and its waiting GET RESPONSE data are by then.
#include <cstdint>
#include <vector>

#include "sim/reader/reader_model.h"
#include "sim/scenario/scenario.h"

namespace {

using corvane::sim::Bytes;
using corvane::sim::Request;

Request Make(uint8_t code, uint8_t control, Bytes data) {
  Request r;
  r.code = code;
  r.control = control;
  r.data = std::move(data);
  return r;
}

// Two cards of the same application, one handing its data out through GET
// RESPONSE, with record and transparent files, fixed answers and status
// faults; modules in slots 0 and 1 with an application of their own.
struct Rig {
  corvane::sim::Scenario scenario = corvane::sim::ParseScenario(R"({
    "reader": {"sam": {"application": {"name": "SAM", "files": [{"sfi": 1, "records": ["01 02"]}]},
                       "get_response": true}},
    "cards": [
      {"technology": "iso14443b", "status_faults": [{"ins": "B0", "status": "6581", "count": 3}],
       "apdus": [{"request": "00 CA 00 00 00", "response": "01 02 90 00"}],
       "calypso": {"files": [{"sfi": 7, "fid": "2010", "records": ["11 22 33", ""]},
                             {"sfi": 30, "fid": "2F00", "binary": "00 01 02 03 04 05 06 07"},
                             {"fid": "2F10", "binary": ""}]}},
      {"technology": "iso14443a", "sak": "20", "get_response": true,
       "calypso": {"files": [{"sfi": 2, "records": ["AA"]}, {"sfi": 3, "binary": "BB CC"}]}}]})",
                                                                "fuzz");
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig rig;
  // A fresh field each time, so that one input tells the whole story.
  corvane::sim::Field field(rig.scenario.cards);
  corvane::sim::ReaderModel model(rig.scenario.reader, field);
  model.Handle(Make(80, 0, {}), 0);
  size_t at = 0;
  // Each chunk: one byte saying where it goes and how long it is, then the command.
  while (at < size) {
    const uint8_t head = data[at++];
    const size_t n = head % 40 < size - at ? head % 40 : size - at;
    Bytes apdu(data + at, data + at + n);
    at += n;
    switch (head >> 6) {
      case 0:
        // A discovery: the first card of the listed type starts afresh.
        model.Handle(
            Make(75, 0,
                 {0x50, 0x50, 0x00, static_cast<uint8_t>(1 + (head & 1)), static_cast<uint8_t>(1 + (head & 1)), 0x00}),
            0);
        [[fallthrough]];
      case 1: {
        const auto a = model.Handle(Make((head & 0x20) != 0 ? 18 : 23, 0, apdu), 0);
        if (a.data.size() > corvane::sim::AnswerData::kCapacity) __builtin_trap();
        break;
      }
      default: {
        const auto a = model.Handle(Make(82, head & 1, apdu), 0);
        if (a.data.size() > corvane::sim::AnswerData::kCapacity) __builtin_trap();
        break;
      }
    }
  }
  return 0;
}
