// The whole simulated setup without any I/O: the card field shared by the
// devices, one Device per served line, and the control commands that change
// the field and the faults while it runs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/reader/device.h"
#include "sim/reader/reader_model.h"
#include "sim/scenario/scenario.h"

namespace corvane::sim {

class Simulation {
 public:
  Simulation(const Scenario& scenario, const std::vector<std::string>& device_names,
             uint64_t frame_gap_us = kDefaultFrameGapUs);

  size_t device_count() const { return devices_.size(); }
  Device& device(size_t i) { return *devices_[i]; }
  const Device& device(size_t i) const { return *devices_[i]; }
  Field& field() { return field_; }

  // One control line ("place NAME", "remove NAME", "list", "fault ...",
  // "fault clear", "help", "quit"). The reply is zero or more lines and a
  // last line that starts with "ok" or "error". Sets quit for "quit".
  std::string Control(const std::string& line, uint64_t now_us, bool& quit);

  void SetTrace(const Device::TraceFn& trace);
  void SetCapture(FrameCapture* capture);

 private:
  Field field_;
  std::vector<std::unique_ptr<Device>> devices_;
};

}  // namespace corvane::sim
