#include "platform/usbxpress/fake/fake_usbxpress.h"

#include <algorithm>
#include <cstdio>

namespace corvane::usbxpress {

// SetBackend hands back the backend that was in use, so fakes can nest. They must then be
// destroyed in reverse order of construction, because each one reinstalls the pointer it found.
FakeUsb::FakeUsb(DWORD device_count) : devices(device_count), previous_(SetBackend(this)) {}
FakeUsb::~FakeUsb() { SetBackend(previous_); }

size_t FakeUsb::Count(const std::string& prefix) const {
  return static_cast<size_t>(std::count_if(
      calls.begin(), calls.end(), [&](const std::string& c) { return c.compare(0, prefix.size(), prefix) == 0; }));
}

SI_STATUS FakeUsb::Log(const std::string& line) {
  // The line is stored before the failure is decided, so refused calls show in the log too. The
  // failure holds for every matching line until fail_call changes; an empty fail_call would match
  // everything, hence the test for it.
  calls.push_back(line);
  return !fail_call.empty() && line.compare(0, fail_call.size(), fail_call) == 0 ? fail_status : SI_SUCCESS;
}

int FakeUsb::IndexOf(HANDLE handle) const {
  auto value = reinterpret_cast<uintptr_t>(handle);
  // Undoes HandleOf: 0x100 to 0x108 become 0 to 8. The range test must come before opened is
  // indexed, and a handle whose device is closed gives -1 as well.
  if (value < 0x100 || value >= 0x100 + 9) return -1;
  int index = static_cast<int>(value - 0x100);
  return opened[index] ? index : -1;
}

SI_STATUS FakeUsb::GetNumDevices(DWORD* count) {
  SI_STATUS s = Log("SI_GetNumDevices");
  *count = devices;
  return s != SI_SUCCESS ? s : num_devices_result;
}

SI_STATUS FakeUsb::Open(DWORD index, HANDLE* handle) {
  SI_STATUS s = Log("SI_Open " + std::to_string(index));
  // Like the driver, a refused open leaves a null handle behind.
  *handle = nullptr;
  if (s != SI_SUCCESS) return s;
  // The second limit is the size of the arrays; it holds even when a test sets devices above 9.
  if (index >= devices || index >= 9) return SI_DEVICE_NOT_FOUND;
  // A device is opened once: by us, or by another program that holds it.
  if (opened[index] || busy[index]) return SI_DEVICE_IO_FAILED;
  opened[index] = true;
  *handle = HandleOf(index);
  return SI_SUCCESS;
}

SI_STATUS FakeUsb::Close(HANDLE handle) {
  int index = IndexOf(handle);
  SI_STATUS s = Log("SI_Close " + std::to_string(index));
  if (index < 0) return SI_INVALID_HANDLE;
  // The device is closed even when s carries a scripted failure. Its incoming queue is kept, so
  // bytes can also be queued while it is closed.
  opened[index] = false;
  return s;
}

SI_STATUS FakeUsb::SetBaudRate(HANDLE handle, DWORD baud) {
  return Log("SI_SetBaudRate " + std::to_string(IndexOf(handle)) + " " + std::to_string(baud));
}

SI_STATUS FakeUsb::SetLineControl(HANDLE handle, WORD line_control) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%04X", line_control);
  return Log("SI_SetLineControl " + std::to_string(IndexOf(handle)) + " " + hex);
}

SI_STATUS FakeUsb::SetFlowControl(HANDLE handle, BYTE cts, BYTE rts, BYTE dtr, BYTE dsr, BYTE dcd, BOOL xon_xoff) {
  return Log("SI_SetFlowControl " + std::to_string(IndexOf(handle)) + " " + std::to_string(cts) + " " +
             std::to_string(rts) + " " + std::to_string(dtr) + " " + std::to_string(dsr) + " " + std::to_string(dcd) +
             " " + std::to_string(xon_xoff));
}

SI_STATUS FakeUsb::SetTimeouts(DWORD read_ms, DWORD write_ms) {
  read_timeout = read_ms;
  write_timeout = write_ms;
  return Log("SI_SetTimeouts " + std::to_string(read_ms) + " " + std::to_string(write_ms));
}

SI_STATUS FakeUsb::Write(HANDLE handle, const void* buffer, DWORD count, DWORD* written) {
  int index = IndexOf(handle);
  SI_STATUS s = Log("SI_Write " + std::to_string(index) + " " + std::to_string(count));
  *written = 0;
  if (s != SI_SUCCESS) return s;
  if (index < 0) return SI_INVALID_HANDLE;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  writes.emplace_back(bytes, bytes + count);
  *written = count;
  // Runs after the write is recorded, so the callback can queue a reply in incoming for the next
  // Read. Its argument refers into writes, and another write from inside the callback may
  // invalidate it.
  if (on_write) on_write(static_cast<DWORD>(index), writes.back());
  return SI_SUCCESS;
}

SI_STATUS FakeUsb::Read(HANDLE handle, void* buffer, DWORD count, DWORD* read) {
  int index = IndexOf(handle);
  SI_STATUS s = Log("SI_Read " + std::to_string(index) + " " + std::to_string(count));
  *read = 0;
  if (s != SI_SUCCESS) return s;
  if (index < 0) return SI_INVALID_HANDLE;
  auto& queue = incoming[index];
  DWORD n = std::min<DWORD>(count, static_cast<DWORD>(queue.size()));
  auto* out = static_cast<uint8_t*>(buffer);
  for (DWORD u = 0; u < n; ++u) {
    out[u] = queue.front();
    queue.pop_front();
  }
  *read = n;
  // Too few bytes count as a time-out at once: asking for 7 with 3 queued returns those 3 and
  // SI_READ_TIMED_OUT.
  return n < count ? SI_READ_TIMED_OUT : SI_SUCCESS;
}

SI_STATUS FakeUsb::CheckRXQueue(HANDLE handle, DWORD* queued, DWORD* queue_status) {
  int index = IndexOf(handle);
  SI_STATUS s = Log("SI_CheckRXQueue " + std::to_string(index));
  *queued = index < 0 ? 0 : static_cast<DWORD>(incoming[index].size());
  *queue_status = *queued != 0 ? SI_RX_READY : SI_RX_EMPTY;
  return s;
}

SI_STATUS FakeUsb::FlushBuffers(HANDLE handle, BYTE transmit, BYTE receive) {
  int index = IndexOf(handle);
  SI_STATUS s =
      Log("SI_FlushBuffers " + std::to_string(index) + " " + std::to_string(transmit) + " " + std::to_string(receive));
  if (index >= 0 && receive != 0) incoming[index].clear();
  return s;
}

SI_STATUS FakeUsb::GetModemStatus(HANDLE handle, BYTE* modem_status) {
  *modem_status = 0;
  return Log("SI_GetModemStatus " + std::to_string(IndexOf(handle)));
}

}  // namespace corvane::usbxpress
