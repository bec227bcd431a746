/*
 * Keeps the process-wide settings record behind one mutex and passes whole copies in and out, so
 * no caller holds a reference into it.
 */
#include "scan/scan_settings.h"

#include <mutex>

namespace corvane::scan {
namespace {

std::mutex g_settingsMutex;
ScanSettings g_settings = kInitialScanSettings;

}  // namespace

ScanSettings CurrentScanSettings() {
  std::lock_guard lock(g_settingsMutex);
  return g_settings;
}

void StoreScanSettings(const ScanSettings& settings) {
  std::lock_guard lock(g_settingsMutex);
  g_settings = settings;
  g_settings.calypsoAid[sizeof g_settings.calypsoAid - 1] = '\0';
}

}  // namespace corvane::scan
