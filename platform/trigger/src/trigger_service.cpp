/*
 * Turns key events from an input device and text commands from a datagram socket into trigger
 * states, and posts a message to each registration whose triggers changed. The first registration
 * opens the sources and starts the watcher thread; removing the last one stops it. The watcher
 * polls both sources, keeps one state per source and reports through SetSourceStateLocked, which
 * also queues the status that LastStatus later hands out. The mutex guards registrations and
 * source states, while descriptors and key sets belong to the watcher as long as it runs.
 */
#include "platform/trigger/src/trigger_service.h"

#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "trigger/rcm_api.h"

namespace corvane::trigger {

namespace {

// Statuses kept per registration for changes nobody asked about yet; the
// oldest go first when a program never asks.
constexpr size_t kMaxUnasked = 64;
// How often a device that went away is looked for again.
constexpr int kReopenMs = 500;

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Base 0 lets strtol take decimal, 0x and leading-0 octal numbers, and items without a number or
// out of range are skipped: "28,0x1c,x" gives just 28. A list with no usable code gives an empty
// set, which ReadDevice takes as every key.
std::set<int> ParseKeyList(const std::string& text) {
  std::set<int> keys;
  std::stringstream list(text);
  std::string item;
  while (std::getline(list, item, ',')) {
    char* end = nullptr;
    const long code = std::strtol(item.c_str(), &end, 0);
    if (end != item.c_str() && code >= 0 && code <= KEY_MAX) keys.insert(static_cast<int>(code));
  }
  return keys;
}

// A datagram socket at path, private to the user. An old socket left at the
// path is replaced; any other file there is left alone.
int MakeControlSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for its terminating zero, which the copy below includes.
  if (path.empty() || path.size() >= sizeof(address.sun_path)) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  struct stat existing {};
  // lstat looks at a symbolic link itself, so a link counts as another file and is not replaced. A
  // socket name that still exists would make bind fail, even when its owner is gone.
  if (lstat(path.c_str(), &existing) == 0) {
    if (!S_ISSOCK(existing.st_mode)) return -1;
    unlink(path.c_str());
  }
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  const int on = 1;
  // SO_PASSCRED makes the kernel attach the sender's credentials, without which ReadSocket drops a
  // datagram.
  if (setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof(on)) != 0 ||
      bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return -1;
  }
  chmod(path.c_str(), S_IRUSR | S_IWUSR);
  return fd;
}

}  // namespace

TriggerService::~TriggerService() {
  std::unique_lock lock(mutex_);
  // Cleared first, so that a change the watcher still reports while StopLocked waits for it is
  // posted to nobody.
  registrations_.clear();
  StopLocked(lock);
}

uint32_t TriggerService::Register(uint32_t mask, bool exclusive, HWND window, UINT message, uint32_t* handle) {
  mask &= RCM_TRIGGER_MASK;
  if (handle == nullptr || mask == 0 || IsWindow(window) == FALSE) return RCM_ERROR_INVALID_ARGUMENT;
  std::unique_lock lock(mutex_);
  for (const auto& [other, registration] : registrations_) {
    // A clash needs a common trigger and at least one exclusive side. With a shared registration
    // on 0x0300, an exclusive request for 0x0100 is refused and one for 0x0400 is accepted.
    if ((registration.mask & mask) != 0 && (exclusive || registration.exclusive)) return RCM_ERROR_IN_USE;
  }
  // The watcher may see a change at once, but it needs the mutex to report it and so finds this
  // registration already added.
  if (registrations_.empty()) StartLocked();
  uint32_t id = next_handle_++;
  // Callers are promised a nonzero handle, so 0 is passed over when the counter wraps.
  if (id == 0) id = next_handle_++;
  Registration& added = registrations_[id];
  added.mask = mask;
  added.exclusive = exclusive;
  added.window = window;
  added.message = message;
  *handle = id;
  return RCM_OK;
}

uint32_t TriggerService::Deregister(uint32_t handle) {
  std::unique_lock lock(mutex_);
  if (registrations_.erase(handle) == 0) return RCM_ERROR_UNKNOWN_HANDLE;
  if (registrations_.empty()) StopLocked(lock);
  return RCM_OK;
}

uint32_t TriggerService::LastStatus(uint32_t handle, uint32_t* status) {
  if (status == nullptr) return RCM_ERROR_INVALID_ARGUMENT;
  std::lock_guard lock(mutex_);
  auto it = registrations_.find(handle);
  if (it == registrations_.end()) return RCM_ERROR_UNKNOWN_HANDLE;
  Registration& registration = it->second;
  // If a press and a release of trigger 1 come before the program asks, the first call returns
  // 0x0100, the second 0, and later calls the present state.
  if (!registration.unasked.empty()) {
    *status = registration.unasked.front();
    registration.unasked.pop_front();
  } else {
    *status = StateLocked() & registration.mask;
  }
  return RCM_OK;
}

void TriggerService::SetSourceStateLocked(Source source, uint32_t pressed) {
  // A trigger counts as pressed while either source holds it, so the combined states are compared.
  // If the device already holds 0x0100 and the socket presses it too, nothing has changed and no
  // message goes out.
  const uint32_t before = StateLocked();
  source_state_[source] = pressed;
  const uint32_t after = StateLocked();
  const uint32_t changed = before ^ after;
  if (changed == 0) return;
  for (auto& [handle, registration] : registrations_) {
    if ((registration.mask & changed) == 0) continue;
    const uint32_t status = after & registration.mask;
    if (registration.unasked.size() >= kMaxUnasked) registration.unasked.pop_front();
    registration.unasked.push_back(status);
    // PostMessage never waits for the receiver, so holding the lock is safe.
    if (PostMessage(registration.window, registration.message, status, static_cast<LPARAM>(handle)) == FALSE) {
      registration.unasked.pop_back();  // nobody will ask for it
    }
  }
}

void TriggerService::StartLocked() {
  source_state_[kSocket] = source_state_[kDevice] = 0;
  keys_down_.clear();
  device_pending_.clear();
  socket_path_ = Environment("CORVANE_TRIGGER_SOCKET");
  device_path_ = Environment("CORVANE_TRIGGER_DEVICE");
  trigger_keys_ = ParseKeyList(Environment("CORVANE_TRIGGER_KEYS"));
  // The socket exists before the registration returns, so that a script may
  // write to it at once.
  socket_fd_ = socket_path_.empty() ? -1 : MakeControlSocket(socket_path_);
  if (socket_fd_ < 0) socket_path_.clear();
  device_retry_ = !device_path_.empty();
  // A failed open here is not final: device_retry_ stays set and Watch tries again every
  // kReopenMs.
  if (device_retry_) OpenDevice();
  if (socket_fd_ < 0 && device_path_.empty()) return;  // nothing to watch
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) return;
  try {
    watcher_ = std::thread([this] { Watch(); });
  } catch (const std::system_error&) {
    close(wake_fd_);
    wake_fd_ = -1;
  }
}

void TriggerService::StopLocked(std::unique_lock<std::mutex>& lock) {
  if (watcher_.joinable()) {
    // Writing to the eventfd makes it readable, which ends the watcher's poll.
    const uint64_t one = 1;
    (void)!write(wake_fd_, &one, sizeof(one));
    std::thread watcher = std::move(watcher_);
    lock.unlock();  // the watcher takes the lock to report changes
    watcher.join();
    lock.lock();
  }
  // The descriptors are closed only after the join, because the watcher uses them without the
  // lock.
  if (wake_fd_ >= 0) close(wake_fd_);
  wake_fd_ = -1;
  if (socket_fd_ >= 0) {
    close(socket_fd_);
    unlink(socket_path_.c_str());
  }
  socket_fd_ = -1;
  socket_path_.clear();
  CloseDevice(false);
  source_state_[kSocket] = source_state_[kDevice] = 0;
}

void TriggerService::Watch() {
  for (;;) {
    pollfd watched[3];
    nfds_t count = 0;
    watched[count++] = pollfd{wake_fd_, POLLIN, 0};
    // Slot 0 is taken by the wake descriptor, so 0 can stand for a source that is not watched in
    // this round.
    const nfds_t socketSlot = socket_fd_ >= 0 ? count : 0;
    if (socket_fd_ >= 0) watched[count++] = pollfd{socket_fd_, POLLIN, 0};
    const nfds_t deviceSlot = device_fd_ >= 0 ? count : 0;
    if (device_fd_ >= 0) watched[count++] = pollfd{device_fd_, POLLIN, 0};
    // Only a missing device that is to be looked for again needs a timeout; otherwise poll sleeps
    // until something happens.
    const int timeout = device_fd_ < 0 && device_retry_ ? kReopenMs : -1;
    const int ready = poll(watched, count, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if ((watched[0].revents & POLLIN) != 0) return;
    if (ready == 0) {
      OpenDevice();
      continue;
    }
    if (socketSlot != 0 && (watched[socketSlot].revents & POLLIN) != 0) ReadSocket();
    // Hang-up and error flags count as well, since the read in ReadDevice is what finds out that
    // the device has gone.
    if (deviceSlot != 0 && watched[deviceSlot].revents != 0) ReadDevice();
  }
}

// Takes one datagram a round until the queue is empty; text beyond 511 bytes of a datagram is cut
// off.
void TriggerService::ReadSocket() {
  for (;;) {
    char text[512];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    iovec part{text, sizeof(text) - 1};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof(control);
    const ssize_t received = recvmsg(socket_fd_, &header, MSG_DONTWAIT);
    if (received < 0) return;  // drained (or a fault of the socket: try again at the next wake)
    bool trusted = false;
    for (cmsghdr* item = CMSG_FIRSTHDR(&header); item != nullptr; item = CMSG_NXTHDR(&header, item)) {
      if (item->cmsg_level == SOL_SOCKET && item->cmsg_type == SCM_CREDENTIALS) {
        ucred sender{};
        std::memcpy(&sender, CMSG_DATA(item), sizeof(sender));
        trusted = sender.uid == getuid() || sender.uid == 0;
      }
    }
    if (!trusted) continue;
    std::stringstream lines(std::string(text, static_cast<size_t>(received)));
    std::string line;
    while (std::getline(lines, line)) HandleCommandLine(line);
  }
}

void TriggerService::HandleCommandLine(const std::string& line) {
  std::stringstream words(line);
  std::string verb;
  int number = 1;
  if (!(words >> verb)) return;
  // A failed conversion such as "press x" stores 0 in number, so the default has to be set again.
  if (!(words >> number)) number = 1;
  if (number < 1 || number > 8 || (verb != "press" && verb != "release")) return;
  // For "release 3", 0x0100 shifted by 2 is 0x0400, and that bit alone is cleared from the
  // socket's state.
  const uint32_t bit = RCM_SCAN_TRIGGER << (number - 1);
  std::lock_guard lock(mutex_);
  const uint32_t now = source_state_[kSocket];
  SetSourceStateLocked(kSocket, verb == "press" ? now | bit : now & ~bit);
}

void TriggerService::OpenDevice() {
  if (device_fd_ >= 0 || device_path_.empty()) return;
  device_fd_ = open(device_path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  device_pending_.clear();
}

// Takes no lock, so StopLocked can call it with the mutex held; DeviceGone takes the mutex itself.
void TriggerService::CloseDevice(bool retry) {
  if (device_fd_ >= 0) close(device_fd_);
  device_fd_ = -1;
  device_retry_ = retry;
  device_pending_.clear();
  keys_down_.clear();
}

void TriggerService::DeviceGone(bool retry) {
  CloseDevice(retry);
  // A device that went away holds no key down.
  std::lock_guard lock(mutex_);
  SetSourceStateLocked(kDevice, 0);
}

void TriggerService::ReadDevice() {
  for (;;) {
    unsigned char buffer[sizeof(input_event) * 16];
    const ssize_t got = read(device_fd_, buffer, sizeof(buffer));
    if (got < 0) {
      if (errno == EAGAIN || errno == EINTR) return;
      DeviceGone(true);  // unplugged: look for it again
      return;
    }
    if (got == 0) {
      // End of the stream. A plain file has been read through; a pipe or a
      // device may come back with a new writer.
      struct stat kind {};
      // A plain file is not opened again, as its events would be replayed from the start.
      const bool plainFile = fstat(device_fd_, &kind) == 0 && S_ISREG(kind.st_mode);
      DeviceGone(!plainFile);
      if (!plainFile) OpenDevice();
      return;
    }
    device_pending_.insert(device_pending_.end(), buffer, buffer + got);
    size_t used = 0;
    // A read may end inside an event, so the rest waits in device_pending_ for the next one. If an
    // event has 24 bytes, 60 bytes give two events and leave 12.
    while (device_pending_.size() - used >= sizeof(input_event)) {
      input_event event{};
      std::memcpy(&event, device_pending_.data() + used, sizeof(event));
      used += sizeof(event);
      if (event.type != EV_KEY || event.value == 2) continue;  // 2: auto-repeat
      if (!trigger_keys_.empty() && trigger_keys_.count(event.code) == 0) continue;
      if (event.value != 0) {
        keys_down_.insert(event.code);
      } else {
        keys_down_.erase(event.code);
      }
      std::lock_guard lock(mutex_);
      // All accepted keys act as one trigger, released with the last of them: with keys 28 and 57
      // down, letting go of 28 changes nothing, and letting go of 57 then reports 0.
      SetSourceStateLocked(kDevice, keys_down_.empty() ? 0 : RCM_SCAN_TRIGGER);
    }
    device_pending_.erase(device_pending_.begin(), device_pending_.begin() + static_cast<std::ptrdiff_t>(used));
  }
}

}  // namespace corvane::trigger
