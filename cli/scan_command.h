// corvane scan: one scan exactly as the demo runs it, with the demo's
// settings given as options, printing what the demo's report box would show.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "cli/command.h"
#include "scan/scan_settings.h"
#include "wince/window.h"

namespace corvane::cli {

struct ScanOptions {
  std::string port = "SER1";
  bool iso15693 = false;
  std::optional<double> time_seconds;
  std::optional<std::string> aid;
  std::optional<std::string> sam;          // "none", "0", "1"
  std::optional<std::string> assume_rev2;  // "on", "off"
  bool raw = false;
  std::optional<std::filesystem::path> card_data;
  bool json = false;
};

// Longest time budget of a scan, in seconds.
inline constexpr double kMaxScanSeconds = 86400.0;

// The demo's initial settings changed by the options given.
corvane::scan::ScanSettings SettingsFor(const ScanOptions& options);

// out: UTF-8 with "\n" line ends, or JSON; "" on a failure.
using ScanOutcome = Outcome;

// The exit status and the error line for a scan result message.
int ExitStatusFor(UINT message, LPARAM lParam);
std::string ErrorFor(UINT message, WPARAM wParam, LPARAM lParam);

// Runs one scan with the reader library: opens the port, scans, waits for
// the result message, closes the library. An ISO/IEC 14443 card whose
// Calypso select was refused is a card read: its identification and a line
// saying that it has no Calypso application.
ScanOutcome RunScan(const ScanOptions& options);

}  // namespace corvane::cli
