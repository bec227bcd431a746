// corvane scan: one scan exactly as the demo runs it, with the demo's
// settings given as options, printing what the demo's report box would show.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "tapora/scan_settings.h"
#include "wince/window.h"

namespace corvane_cli {

struct ScanOptions {
  std::string port = "SER1";
  bool iso15693 = false;
  std::optional<double> timeSeconds;
  std::optional<std::string> aid;
  std::optional<std::string> sam;         // "none", "0", "1"
  std::optional<std::string> assumeRev2;  // "on", "off"
  bool raw = false;
  std::optional<std::filesystem::path> cardData;
};

// Exit statuses.
inline constexpr int kExitCardRead = 0;
inline constexpr int kExitNoCard = 1;
inline constexpr int kExitFailure = 2;

// The demo's initial settings changed by the options given.
tapora::ScanSettings SettingsFor(const ScanOptions& options);

struct ScanOutcome {
  int exitStatus = kExitFailure;
  std::string report;  // for standard output, UTF-8 with "\n" line ends
  std::string error;   // for standard error, "" when none
};

// The exit status and the error line for a scan result message.
int ExitStatusFor(UINT message, LPARAM lParam);
std::string ErrorFor(UINT message, WPARAM wParam, LPARAM lParam);

// Runs one scan with the reader library: opens the port, scans, waits for
// the result message, closes the library.
ScanOutcome RunScan(const ScanOptions& options);

}  // namespace corvane_cli
