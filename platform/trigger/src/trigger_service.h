// The trigger service inside the library: the registrations, the pressed
// state of the triggers, and one thread that watches the input device and
// the control socket.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "wince/window.h"

namespace corvane::trigger {

class TriggerService {
 public:
  TriggerService() = default;
  ~TriggerService();
  TriggerService(const TriggerService&) = delete;
  TriggerService& operator=(const TriggerService&) = delete;

  uint32_t Register(uint32_t mask, bool exclusive, HWND window, UINT message, uint32_t* handle);
  uint32_t Deregister(uint32_t handle);
  uint32_t LastStatus(uint32_t handle, uint32_t* status);

 private:
  struct Registration {
    uint32_t mask = 0;
    bool exclusive = false;
    HWND window = nullptr;
    UINT message = 0;
    std::deque<uint32_t> unasked;  // statuses of changes not yet asked about
  };

  enum Source { kSocket = 0, kDevice = 1 };

  // Caller holds mutex_.
  void StartLocked();
  void StopLocked(std::unique_lock<std::mutex>& lock);
  void SetSourceStateLocked(Source source, uint32_t pressed);
  uint32_t StateLocked() const { return source_state_[kSocket] | source_state_[kDevice]; }

  // Watcher thread.
  void Watch();
  void ReadSocket();
  void OpenDevice();
  void CloseDevice(bool retry);
  void DeviceGone(bool retry);  // watcher thread: closes and reports the keys let go
  void ReadDevice();
  void HandleCommandLine(const std::string& line);

  std::mutex mutex_;
  std::map<uint32_t, Registration> registrations_;
  uint32_t next_handle_ = 1;
  uint32_t source_state_[2] = {0, 0};

  // Owned by the watcher thread while it runs.
  std::thread watcher_;
  int wake_fd_ = -1;
  int socket_fd_ = -1;
  std::string socket_path_;
  std::string device_path_;
  int device_fd_ = -1;
  bool device_retry_ = false;  // reopen the device after it went away
  std::vector<unsigned char> device_pending_;
  std::set<int> keys_down_;
  std::set<int> trigger_keys_;  // empty: every key
};

}  // namespace corvane::trigger
