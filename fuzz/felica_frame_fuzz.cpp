// What a simulated FeliCa card and the crypto module take from the line is
// outside input: any frame must get an answer, without reading past its end
// or writing outside a service's blocks.
#include <cstdint>
#include <vector>

#include "sim/reader/reader_model.h"
#include "sim/scenario/scenario.h"

namespace {

using corvane::sim::Bytes;

// Few services and few blocks in a block request (parameters from at on),
// so that most of them reach the block list.
void FewServicesAndBlocks(Bytes& bytes, size_t at) {
  if (bytes.size() <= at) return;
  bytes[at] %= 4;
  const size_t count_at = at + 1 + 2 * size_t{bytes[at]};
  if (bytes.size() > count_at) bytes[count_at] %= 5;
}
using corvane::sim::Request;

const Bytes kIdm = {0x01, 0x27, 0x00, 0x4A, 0x8C, 0x1E, 0x22, 0x33};

Request Make(uint8_t code, uint16_t parameter, Bytes data) {
  Request r;
  r.code = code;
  r.parameter = parameter;
  r.control = 0x01;  // the module in slot 1
  r.data = std::move(data);
  return r;
}

struct Rig {
  corvane::sim::Scenario scenario = corvane::sim::ParseScenario(R"({"cards": [{"technology": "felica",
      "idm": "01 27 00 4A 8C 1E 22 33", "pmm": "03 32 42 82 82 47 AA FF",
      "areas": [{"code": "0000", "end": "FFFE"}, {"code": "1000", "end": "17FF"}],
      "services": [{"code": "0009", "block_count": 300},
                   {"code": "000F", "block_count": 3, "read_fault": {"block": 1, "flag2": "70"}},
                   {"code": "100D", "block_count": 2, "read_fault": {"block": 1, "status": "6581"}},
                   {"code": "1008", "block_count": 1},
                   {"code": "1011", "block_count": 1}]}]})",
                                                                "fuzz");
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig rig;
  // A fresh field each time, the card discovered and authenticated, so that
  // one input tells the whole story.
  corvane::sim::Field field(rig.scenario.cards);
  corvane::sim::ReaderModel model(rig.scenario.reader, field);
  model.Handle(Make(75, 0, {0x50, 0x50, 0x00, 0x06, 0x06, 0x00}), 0);
  Bytes identity = kIdm;
  identity.insert(identity.end(), {0x03, 0x32, 0x42, 0x82, 0x82, 0x47, 0xAA, 0xFF});
  model.Handle(Make(110, 0x0080, identity), 0);
  model.Handle(Make(110, 0x0186, kIdm), 0);
  size_t at = 0;
  // Each chunk: one byte saying what it is and how long, then its bytes.
  while (at < size) {
    const uint8_t head = data[at++];
    const size_t n = head % 48 < size - at ? head % 48 : size - at;
    Bytes payload(data + at, data + at + n);
    at += n;
    Request r;
    switch (head >> 6) {
      case 0:
      case 1: {
        // A plain frame to the card: command code, its IDm, parameters.
        // Mostly commands the card knows, with few services in a block
        // request, so the inputs get past the first checks.
        Bytes frame;
        if (!payload.empty()) {
          const uint8_t known[8] = {0x02, 0x04, 0x06, 0x08, 0x0A, 0x0C, 0x06, payload[0]};
          const uint8_t command = known[payload[0] % 8];
          frame.push_back(command);
          frame.insert(frame.end(), kIdm.begin(), kIdm.end());
          frame.insert(frame.end(), payload.begin() + 1, payload.end());
          if (command == 0x06 || command == 0x08) FewServicesAndBlocks(frame, 9);
        }
        r = Make(30, 100, frame);
        break;
      }
      default:
        FewServicesAndBlocks(payload, 0);
        r = Make(110, (head >> 6) == 2 ? 0x0088 : 0x008A, payload);
        break;
    }
    const corvane::sim::Answer answer = model.Handle(r, 0);
    if (answer.data.size() > 512) __builtin_trap();
  }
  return 0;
}
