// The simulator's control channel takes lines from any client: every line
// must get a reply that ends with a line starting "ok" or "error", and
// whatever faults and field changes the lines make, the devices go on
// taking requests and answering them. Input: lines; a line starting with
// '>' is a request from the host instead (its bytes pick the command, the
// control byte, the parameter and the data), sent to one of two devices.
#include <cstdint>
#include <string>
#include <vector>

#include "sim/scenario/scenario.h"
#include "sim/simulation.h"
#include "testing/host_side.h"

namespace {

using corvane::sim::Bytes;
using corvane::sim::Output;

// Codes a host sends, so that requests mostly reach the reader model.
constexpr uint8_t kCodes[] = {1, 8, 9, 14, 15, 16, 18, 22, 30, 32, 34, 75, 98, 99, 100, 110, 128, 132, 0};

struct Rig {
  corvane::sim::Scenario scenario = corvane::sim::ParseScenario(corvane::sim::DefaultScenarioText(), "built-in");
};

bool RepliedInFull(const std::string& reply) {
  if (reply.empty() || reply.back() != '\n') return false;
  const size_t start = reply.rfind('\n', reply.size() - 2);
  const std::string last = reply.substr(start == std::string::npos ? 0 : start + 1);
  return last.rfind("ok", 0) == 0 || last.rfind("error", 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig rig;
  corvane::sim::Simulation sim(rig.scenario, {"SER1", "USB0"});
  corvane::test::HostSide host[2] = {corvane::test::HostSide(rig.scenario.reader.serial.data()),
                                     corvane::test::HostSide(rig.scenario.reader.serial.data())};
  uint64_t now_us = 0;
  std::vector<Output> out;
  size_t at = 0;
  uint8_t lead = 0x40;
  while (at < size) {
    size_t end = at;
    while (end < size && data[end] != '\n') ++end;
    const std::string line(reinterpret_cast<const char*>(data + at), end - at);
    at = end + 1;
    now_us += 1000 + 997 * (line.size() % 64);
    if (!line.empty() && line[0] == '>') {
      const auto* b = reinterpret_cast<const uint8_t*>(line.data()) + 1;
      const size_t n = line.size() - 1;
      const uint8_t pick = n > 0 ? b[0] : 0;
      const size_t device = pick & 1;
      const uint8_t code = kCodes[(pick >> 1) % sizeof kCodes];
      const uint8_t control = n > 1 ? b[1] : 0;
      const uint16_t parameter = static_cast<uint16_t>(n > 3 ? b[2] << 8 | b[3] : 0);
      const Bytes payload(n > 4 ? b + 4 : b + n, b + n);
      lead = static_cast<uint8_t>(lead * 5 + 3);
      if (lead == 0x02) lead = 0x03;
      const Bytes frame =
          host[device].Request(code == 1 ? 0x02 : lead, control, code, code == 14 ? 0xBED0 : parameter, payload);
      out.clear();
      sim.device(device).OnBytes(frame.data(), frame.size(), now_us, out);
      for (const Output& o : out) {
        // An answer is at most the largest frame, padded or preceded by
        // the noise a fault asks for.
        if (o.bytes.size() > 2 * 1024 * 1024) __builtin_trap();
      }
    } else {
      bool quit = false;
      const std::string reply = sim.Control(line, now_us, quit);
      if (!RepliedInFull(reply)) __builtin_trap();
      if (quit) break;
    }
    // Let a pause pass, so partial frames and late answers are given up.
    now_us += 60'000;
    for (size_t d = 0; d < sim.device_count(); ++d) sim.device(d).OnTick(now_us);
  }
  return 0;
}
