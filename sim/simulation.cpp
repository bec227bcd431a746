/*
 * Holds the simulated devices and the field of cards they are all given, and carries out the
 * control channel's commands on them. The constructor makes one device per name, with its identity
 * and the scenario's faults. Control splits a line into words, acts on the field or the devices,
 * and returns text for the client: any data lines first, then a line starting with "ok", or else
 * an error message.
 */
#include "sim/simulation.h"

#include <sstream>

namespace corvane::sim {

// Every rule goes to every device; the rule's own device name is not looked at here.
Simulation::Simulation(const Scenario& scenario, const std::vector<std::string>& device_names, uint64_t frame_gap_us)
    : field_(scenario.cards) {
  for (const auto& name : device_names) {
    auto d = std::make_unique<Device>(name, scenario.IdentityOf(name), field_, frame_gap_us);
    for (const auto& f : scenario.faults) d->AddFault(f);
    devices_.push_back(std::move(d));
  }
}

void Simulation::SetTrace(const Device::TraceFn& trace) {
  for (auto& d : devices_) d->SetTrace(trace);
}

// All devices get the same pointer and so share one capture.
void Simulation::SetCapture(FrameCapture* capture) {
  for (auto& d : devices_) d->SetCapture(capture);
}

namespace {
// Splits at any run of white space. There is no quoting, so a card whose name holds a blank cannot
// be named in a command.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Written by hand apart from Control: a new command or fault kind needs its line here too.
const char kHelp[] =
    "place NAME        put a card of the scenario in the field\n"
    "remove NAME       take it out\n"
    "list              the cards and whether they are in the field\n"
    "fault KIND [request=N|code=C] [count=K] [repeats] [delay_ms=D] [bytes=B] [length=L] [device=NAME]\n"
    "                  damage coming answers (kinds: bad_check, truncate_header, truncate_data,\n"
    "                  truncate_trailer, silence, garbage, late, refuse_repeat, serial_length, oversize)\n"
    "fault clear       forget the faults not yet fired\n"
    "status            requests served and faults waiting, per device\n"
    "quit              stop the simulator\n";
}  // namespace

// The clock comes in microseconds while the field works in milliseconds: 2345678 becomes 2345.
std::string Simulation::Control(const std::string& line, uint64_t now_us, bool& quit) {
  const uint64_t now_ms = now_us / 1000;
  std::vector<std::string> w = Words(line);
  if (w.empty()) return "error: empty command (try \"help\")\n";
  const std::string& verb = w[0];
  if (verb == "place" || verb == "remove") {
    if (w.size() != 2) return "error: usage: " + verb + " NAME\n";
    auto i = field_.Find(w[1]);
    if (!i) return "error: no card named \"" + w[1] + "\" (see \"list\")\n";
    if (verb == "place") {
      field_.Place(*i, now_ms);
      return "ok placed " + w[1] + "\n";
    }
    field_.Remove(*i);
    return "ok removed " + w[1] + "\n";
  }
  if (verb == "list") {
    std::string out;
    for (size_t i = 0; i < field_.size(); ++i)
      out += field_.card(i).name + " " + TechnologyName(field_.card(i).technology()) + " " +
             (field_.Present(i, now_ms) ? "present" : "absent") + "\n";
    return out + "ok " + std::to_string(field_.size()) + " cards\n";
  }
  if (verb == "fault") {
    // Tested before parsing, or "clear" would be taken for a fault kind.
    if (w.size() == 2 && w[1] == "clear") {
      for (auto& d : devices_) d->ClearFaults();
      return "ok faults cleared\n";
    }
    // Parsing comes before any AddFault, so bad words leave the devices unchanged, and the error
    // becomes a reply instead of ending the server's loop.
    try {
      FaultRule f = ParseFaultWords(std::vector<std::string>(w.begin() + 1, w.end()));
      bool known = f.device.empty();
      for (auto& d : devices_) {
        known = known || d->name() == f.device;
        d->AddFault(f);
      }
      if (!known) return "error: fault: no device named \"" + f.device + "\"\n";
      return std::string("ok fault ") + FaultKindName(f.kind) + "\n";
    } catch (const ScenarioError& e) {
      return std::string("error: ") + e.what() + "\n";
    }
  }
  if (verb == "status") {
    std::string out;
    for (auto& d : devices_)
      out += d->name() + " requests=" + std::to_string(d->RequestCount()) +
             " faults=" + std::to_string(d->PendingFaults()) + "\n";
    return out + "ok\n";
  }
  if (verb == "help") return std::string(kHelp) + "ok\n";
  if (verb == "quit") {
    // Only sets the flag: Server::ReadControl still sends this reply before Run looks at it and
    // returns.
    quit = true;
    return "ok bye\n";
  }
  return "error: unknown command \"" + verb + "\" (try \"help\")\n";
}

}  // namespace corvane::sim
