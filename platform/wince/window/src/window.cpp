// Message-only windows with their queues. Handles are numbers looked up in
// one registry, so a late post to a destroyed window is refused instead of
// touching freed memory.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "wince/window.h"

namespace {

// Queues messages per window and hands them out in the order they were posted, even across several
// windows of one thread. PostMessage stamps each message with a registry-wide sequence number,
// wakes all waiters and then runs the window's notify callback. PeekMessage and GetMessage share
// one search for the lowest matching sequence, and DispatchMessage passes a message to the window
// procedure. The registry mutex is released before a notifyMutex is taken, so a callback can call
// functions that need the registry.
struct Posted {
  MSG message;
  uint64_t sequence;
};

// Held by shared_ptr so that a post or notify change that has already looked the window up can
// finish after DestroyWindow erases it. The procedure, user data and owner are set before
// registration and not changed afterwards.
struct Window {
  WNDPROC procedure = nullptr;
  void* userData = nullptr;
  std::thread::id owner;
  std::deque<Posted> queue;  // guarded by Registry::mutex
  bool alive = true;         // guarded by Registry::mutex
  // Held while the notify callback runs, so that DestroyWindow and
  // SetMessageNotify can wait for a running callback to finish.
  std::mutex notifyMutex;
  MessageNotifyProc notify = nullptr;  // guarded by notifyMutex
  void* notifyContext = nullptr;       // guarded by notifyMutex
};

struct Registry {
  std::mutex mutex;
  std::condition_variable posted;  // any post or destroy
  std::map<uintptr_t, std::shared_ptr<Window>> windows;
  // Starts at 1 because id 0 would be the null handle. Ids only count up, so a stale handle does
  // not come to mean a newer window.
  uintptr_t nextId = 1;
  uint64_t nextSequence = 1;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // outlives threads still posting at exit
  return *registry;
}

uintptr_t IdOf(HWND window) { return reinterpret_cast<uintptr_t>(window); }
HWND HandleOf(uintptr_t id) { return reinterpret_cast<HWND>(id); }

// Caller holds the registry mutex.
std::shared_ptr<Window> FindLocked(Registry& registry, HWND window) {
  auto it = registry.windows.find(IdOf(window));
  return it == registry.windows.end() ? nullptr : it->second;
}

bool Matches(const MSG& message, UINT first, UINT last) {
  // 0, 0 means no filter. Otherwise both ends count: 5 to 7 takes 5, 6 and 7. WM_QUIT has no
  // exemption and must lie in the range too.
  if (first == 0 && last == 0) return true;
  return message.message >= first && message.message <= last;
}

// Finds the oldest matching message among the windows in question; caller
// holds the registry mutex. Returns the window's queue and the position.
struct Found {
  // Null means nothing matched, and position is then not to be used. A position holds only while
  // the registry mutex stays locked.
  Window* window = nullptr;
  std::deque<Posted>::iterator position;
};

Found FindMessageLocked(Registry& registry, HWND window, UINT first, UINT last) {
  Found best;
  uint64_t bestSequence = UINT64_MAX;
  auto consider = [&](Window& w) {
    for (auto it = w.queue.begin(); it != w.queue.end(); ++it) {
      if (Matches(it->message, first, last)) {
        // Sequences rise within a queue, so its first match is its oldest and the scan can stop
        // there. With queues 3, 7 and 5, the result is 3; if the filter rejects 3, the first queue
        // offers 7 and the second wins with 5.
        if (it->sequence < bestSequence) {
          bestSequence = it->sequence;
          best.window = &w;
          best.position = it;
        }
        return;
      }
    }
  };
  if (window != nullptr) {
    auto it = registry.windows.find(IdOf(window));
    if (it != registry.windows.end()) consider(*it->second);
  } else {
    // A null window means the windows the calling thread created; a named window is searched
    // whichever thread owns it.
    const auto self = std::this_thread::get_id();
    for (auto& [id, w] : registry.windows) {
      if (w->owner == self) consider(*w);
    }
  }
  return best;
}

bool OwnsAnyWindowLocked(Registry& registry) {
  const auto self = std::this_thread::get_id();
  for (auto& [id, w] : registry.windows) {
    if (w->owner == self) return true;
  }
  return false;
}

}  // namespace

HWND CreateMessageWindow(WNDPROC procedure, void* userData) {
  if (procedure == nullptr) return nullptr;
  auto window = std::make_shared<Window>();
  window->procedure = procedure;
  window->userData = userData;
  window->owner = std::this_thread::get_id();
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  const uintptr_t id = registry.nextId++;
  registry.windows.emplace(id, std::move(window));
  return HandleOf(id);
}

BOOL DestroyWindow(HWND window) {
  Registry& registry = TheRegistry();
  std::shared_ptr<Window> gone;
  {
    std::lock_guard lock(registry.mutex);
    auto it = registry.windows.find(IdOf(window));
    if (it == registry.windows.end()) return FALSE;
    gone = std::move(it->second);
    registry.windows.erase(it);
    gone->alive = false;
    gone->queue.clear();
  }
  // Waiters blocked on this window wake, fail to find it and return instead of sleeping on.
  registry.posted.notify_all();
  // Wait for a notify callback that is running right now.
  std::lock_guard notifyLock(gone->notifyMutex);
  // A post that found the window before it was erased now sees no callback, so the context is not
  // used after DestroyWindow returns.
  gone->notify = nullptr;
  gone->notifyContext = nullptr;
  return TRUE;
}

BOOL IsWindow(HWND window) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  return FindLocked(registry, window) != nullptr ? TRUE : FALSE;
}

BOOL IsWindowOfCallingThread(HWND window) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  auto w = FindLocked(registry, window);
  return w != nullptr && w->owner == std::this_thread::get_id() ? TRUE : FALSE;
}

void* GetWindowUserData(HWND window) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  auto w = FindLocked(registry, window);
  return w != nullptr ? w->userData : nullptr;
}

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Registry& registry = TheRegistry();
  std::shared_ptr<Window> target;
  {
    std::lock_guard lock(registry.mutex);
    target = FindLocked(registry, window);
    if (target == nullptr) return FALSE;
    MSG posted;
    posted.hwnd = window;
    posted.message = message;
    posted.wParam = wParam;
    posted.lParam = lParam;
    posted.time = static_cast<DWORD>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
    target->queue.push_back(Posted{posted, registry.nextSequence++});
  }
  registry.posted.notify_all();
  std::lock_guard notifyLock(target->notifyMutex);
  if (target->notify != nullptr) target->notify(window, target->notifyContext);
  return TRUE;
}

BOOL PeekMessage(MSG* message, HWND window, UINT first, UINT last, UINT removeFlags) {
  if (message == nullptr) return FALSE;
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  Found found = FindMessageLocked(registry, window, first, last);
  if (found.window == nullptr) return FALSE;
  *message = found.position->message;
  // Without PM_REMOVE the message stays queued, and the same call would find it again.
  if ((removeFlags & PM_REMOVE) != 0) found.window->queue.erase(found.position);
  return TRUE;
}

BOOL GetMessage(MSG* message, HWND window, UINT first, UINT last) {
  if (message == nullptr) return -1;
  Registry& registry = TheRegistry();
  std::unique_lock lock(registry.mutex);
  for (;;) {
    // Checked again after every wake, since the window may have been destroyed meanwhile. The -1
    // is nonzero, so a caller's loop must tell it from TRUE.
    if (window != nullptr ? FindLocked(registry, window) == nullptr : !OwnsAnyWindowLocked(registry)) return -1;
    Found found = FindMessageLocked(registry, window, first, last);
    if (found.window != nullptr) {
      *message = found.position->message;
      found.window->queue.erase(found.position);
      return message->message == WM_QUIT ? FALSE : TRUE;
    }
    // Any post or destroy wakes this, including those for other windows; the loop then searches
    // again.
    registry.posted.wait(lock);
  }
}

BOOL WaitMessageTimeout(HWND window, DWORD timeoutMs) {
  Registry& registry = TheRegistry();
  std::unique_lock lock(registry.mutex);
  auto ready = [&] {
    auto w = FindLocked(registry, window);
    // A missing window also ends the wait, so the result is worked out afresh below: TRUE only for
    // a queued message. A null window is not found and gives FALSE at once.
    return w == nullptr || !w->queue.empty();
  };
  if (timeoutMs == INFINITE) {
    registry.posted.wait(lock, ready);
  } else {
    registry.posted.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
  }
  auto w = FindLocked(registry, window);
  return w != nullptr && !w->queue.empty() ? TRUE : FALSE;
}

LRESULT DispatchMessage(const MSG* message) {
  if (message == nullptr) return 0;
  WNDPROC procedure = nullptr;
  {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    auto w = FindLocked(registry, message->hwnd);
    if (w == nullptr) return 0;
    // Copied out so that the call below runs unlocked; the procedure may then post messages or
    // destroy its own window.
    procedure = w->procedure;
  }
  return procedure(message->hwnd, message->message, message->wParam, message->lParam);
}

BOOL SetMessageNotify(HWND window, MessageNotifyProc callback, void* context) {
  std::shared_ptr<Window> target;
  {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    target = FindLocked(registry, window);
  }
  if (target == nullptr) return FALSE;
  std::lock_guard notifyLock(target->notifyMutex);
  // The lock waits out a running callback, so once this returns the old callback and context are
  // no longer used. A null callback turns notification off. Messages already queued do not trigger
  // the new one.
  target->notify = callback;
  target->notifyContext = context;
  return TRUE;
}
