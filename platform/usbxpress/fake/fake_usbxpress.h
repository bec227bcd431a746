// A scriptable fake of the USB driver: a number of devices, a failure on a
// chosen call, a byte queue per device filled by the test or by a far-end
// callback run on each write, and a log of every call as text.
// Constructing one installs it; destroying it puts the previous one back.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "usbxpress/usbxpress_backend.h"

namespace corvane::usbxpress {

class FakeUsb final : public Backend {
 public:
  explicit FakeUsb(DWORD devices = 1);
  ~FakeUsb() override;
  FakeUsb(const FakeUsb&) = delete;
  FakeUsb& operator=(const FakeUsb&) = delete;

  DWORD devices;
  SI_STATUS num_devices_result = SI_SUCCESS;
  // Make the call whose log line starts with fail_call return fail_status.
  std::string fail_call;
  SI_STATUS fail_status = SI_DEVICE_IO_FAILED;

  // "SI_GetNumDevices", "SI_Open 0", "SI_SetBaudRate 0 115200",
  // "SI_SetLineControl 0 0x0800", "SI_SetFlowControl 0 0 3 0 0 0 0",
  // "SI_SetTimeouts 100 100", "SI_Write 0 10", "SI_Read 0 7",
  // "SI_CheckRXQueue 0", "SI_FlushBuffers 0 1 1", "SI_GetModemStatus 0",
  // "SI_Close 0"; the number after the name is the device index.
  std::vector<std::string> calls;
  std::vector<std::vector<uint8_t>> writes;
  std::deque<uint8_t> incoming[9];
  std::function<void(DWORD device, const std::vector<uint8_t>&)> on_write;
  DWORD read_timeout = 0;
  DWORD write_timeout = 0;
  // Devices this process has open; a second open of one is refused.
  bool opened[9] = {};
  // Devices another program holds: their open is refused as well.
  bool busy[9] = {};

  static HANDLE HandleOf(DWORD index) { return reinterpret_cast<HANDLE>(uintptr_t{0x100} + index); }
  size_t Count(const std::string& prefix) const;

  SI_STATUS GetNumDevices(DWORD* count) override;
  SI_STATUS Open(DWORD index, HANDLE* handle) override;
  SI_STATUS Close(HANDLE handle) override;
  SI_STATUS SetBaudRate(HANDLE handle, DWORD baud) override;
  SI_STATUS SetLineControl(HANDLE handle, WORD line_control) override;
  SI_STATUS SetFlowControl(HANDLE handle, BYTE cts, BYTE rts, BYTE dtr, BYTE dsr, BYTE dcd, BOOL xon_xoff) override;
  SI_STATUS SetTimeouts(DWORD read_ms, DWORD write_ms) override;
  SI_STATUS Write(HANDLE handle, const void* buffer, DWORD count, DWORD* written) override;
  SI_STATUS Read(HANDLE handle, void* buffer, DWORD count, DWORD* read) override;
  SI_STATUS CheckRXQueue(HANDLE handle, DWORD* queued, DWORD* queue_status) override;
  SI_STATUS FlushBuffers(HANDLE handle, BYTE transmit, BYTE receive) override;
  SI_STATUS GetModemStatus(HANDLE handle, BYTE* modem_status) override;

 private:
  // Logs the call; returns fail_status when it is the one to fail, else 0.
  SI_STATUS Log(const std::string& line);
  // Device index of a handle, or -1.
  int IndexOf(HANDLE handle) const;
  Backend* previous_;
};

}  // namespace corvane::usbxpress
