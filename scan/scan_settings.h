// The five scan settings. They live in memory only and start from the same
// values at every run; the Settings dialog writes them, the scan threads read
// them at the moment of use.
#pragma once

#include <cstdint>

namespace corvane::scan {

struct ScanSettings {
  uint32_t maxScanTimeMs;  // time budget of one discovery scan
  bool assumeRev2;         // select the application by name for every card
  char calypsoAid[16];     // application name, NUL-terminated, at most 15 characters
  int32_t samSelection;    // 0 none, 1 SAM0, 2 SAM1
  bool displayRawData;     // false: a card text file replaces the generated report
};

inline constexpr ScanSettings kInitialScanSettings{5000, true, "1TIC.ICA", 0, false};

// A copy of the process-wide settings. The record is written by the user
// interface thread while a scan thread may read it (the settings icon stays
// usable during a scan), so both sides go through a lock and a reader never
// sees a half-rewritten application name.
ScanSettings CurrentScanSettings();

// Replaces the process-wide settings; the application name is cut to 15
// characters and always NUL-terminated.
void StoreScanSettings(const ScanSettings& settings);

}  // namespace corvane::scan
