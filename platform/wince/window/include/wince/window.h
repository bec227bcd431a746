// Windows, message queues, threads and run-time modules of the Windows CE
// core services, on POSIX, with the names and shapes that programs written
// for the hand-held call.
//
// WINDOWS AND QUEUES
//   A window here is a message-only window: a procedure and a queue, no
//   pixels. A GUI toolkit that owns the real window drains the queue on its
//   own thread when told that messages are waiting (SetMessageNotify); a
//   command-line host drains it with GetMessage/DispatchMessage.
//   A window handle is an opaque number, never a pointer to freed memory: a
//   handle of a destroyed window is simply refused by every call, so a
//   thread that posts after its window has gone does no harm.
//
// THREAD SAFETY
//   PostMessage, IsWindow and the thread calls may be used from any thread.
//   PeekMessage, GetMessage and DispatchMessage are for the thread that
//   drains a window (any thread may, but one at a time per window makes
//   sense). CreateMessageWindow/DestroyWindow may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wince/wince.h"

struct HWND__;
using HWND = HWND__*;  // opaque window handle; null is "no window"
struct HTHREAD__;
using HTHREAD = HTHREAD__*;  // opaque thread handle; null is "no thread"
struct HMODULE__;
using HMODULE = HMODULE__*;  // opaque module handle; null is "no module"

using UINT = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
using LPTHREAD_START_ROUTINE = DWORD (*)(void* parameter);
using FARPROC = void (*)();

// Message numbers below this are reserved for the system; private ones start
// here.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_USER = 0x0400;

struct MSG {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD time = 0;  // GetTickCount() when posted
};

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0x00000000u;
constexpr DWORD WAIT_TIMEOUT = 0x00000102u;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD STILL_ACTIVE = 0x00000103u;

// ---------------------------------------------------------------------------
// Windows

// Creates a message-only window whose messages go to procedure. userData is
// kept for the procedure (GetWindowUserData). The calling thread becomes the
// window's owner: PeekMessage/GetMessage with a null window look at the
// windows that the calling thread owns.
// Returns null when procedure is null.
HWND CreateMessageWindow(WNDPROC procedure, void* userData);

// Destroys the window: its waiting messages are dropped, later posts to it
// fail, and a GetMessage waiting on it returns -1. Once it returns, no
// notify callback of the window is running or will run.
// Returns FALSE for a handle that is not a live window.
BOOL DestroyWindow(HWND window);

// TRUE while window is a live window.
BOOL IsWindow(HWND window);

// The userData given at creation; null for a handle that is not live.
void* GetWindowUserData(HWND window);

// TRUE when window is live and was created by the calling thread. On the
// hand-held a thread can only take and dispatch messages of its own
// windows; code that drains a window it was handed asks this first. An
// addition of ours.
BOOL IsWindowOfCallingThread(HWND window);

// Puts a message at the end of the window's queue and returns at once: it
// never waits for the message to be handled and never blocks on the owner
// (only a short internal lock is taken). Safe from any thread.
// Returns FALSE, posting nothing, when window is not a live window.
BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Takes (PM_REMOVE) or looks at (PM_NOREMOVE) the oldest waiting message of
// window, or of any window owned by the calling thread when window is null,
// whose number lies in [first, last]; first = last = 0 means any number.
// Returns TRUE and fills *message when there was one, FALSE at once
// otherwise (also for a window that is not live).
BOOL PeekMessage(MSG* message, HWND window, UINT first, UINT last, UINT removeFlags);

// Like PeekMessage with PM_REMOVE, but waits until a matching message comes.
// Returns TRUE for a message, FALSE when the message taken is WM_QUIT, -1
// when window is not (or stops being) a live window, or when window is null
// and the calling thread owns no window.
BOOL GetMessage(MSG* message, HWND window, UINT first, UINT last);

// Waits up to timeoutMs (INFINITE: no limit) until window has a waiting
// message; TRUE when one is waiting, FALSE on time-out or when window is
// not live. Takes nothing from the queue. An addition of ours for hosts
// that must not wait for ever.
BOOL WaitMessageTimeout(HWND window, DWORD timeoutMs);

// Calls the procedure of message->hwnd with the message and returns its
// result; 0 when that window is no longer live.
LRESULT DispatchMessage(const MSG* message);

// Called on the posting thread after every successful PostMessage to
// window, so that an owner with its own event loop (the Qt framework) can
// schedule draining the queue on its thread. The callback must return
// quickly and must not call DestroyWindow or SetMessageNotify for the same
// window; PostMessage and PeekMessage are fine. A null callback removes it.
using MessageNotifyProc = void (*)(HWND window, void* context);
BOOL SetMessageNotify(HWND window, MessageNotifyProc callback, void* context);

// ---------------------------------------------------------------------------
// Threads

// Starts start(parameter) on a new thread of the default stack size, at
// once. stackSize and creationFlags must be 0 (nothing else is offered);
// security is ignored. *threadId, when given, receives a nonzero number
// that identifies the thread. Returns null when the thread cannot be made.
// The handle must be closed with CloseHandle(HTHREAD) whether or not the
// thread is waited for; closing does not stop the thread.
HTHREAD CreateThread(void* security, size_t stackSize, LPTHREAD_START_ROUTINE start, void* parameter,
                     DWORD creationFlags, DWORD* threadId);

// Waits up to timeoutMs (INFINITE: no limit) for the thread to end.
// WAIT_OBJECT_0 when it has ended, WAIT_TIMEOUT when not yet, WAIT_FAILED
// for a null handle. A thread must not wait for itself (WAIT_FAILED).
DWORD WaitForSingleObject(HTHREAD thread, DWORD timeoutMs);

// *exitCode = the start routine's result once the thread has ended,
// STILL_ACTIVE before. FALSE for a null handle.
BOOL GetExitCodeThread(HTHREAD thread, DWORD* exitCode);

// Releases the handle. A running thread goes on; its resources are freed
// when it ends. This overload is for thread handles only: files and ports
// are closed with CloseHandle(HANDLE) of wince.h. Do not store an HTHREAD
// in a HANDLE variable, or the wrong overload is chosen.
BOOL CloseHandle(HTHREAD thread);

// ---------------------------------------------------------------------------
// Modules

// Loads a shared library at run time. "X.dll" (any case of the extension)
// stands for "libX.so"; any other name is taken as it is. A name without a
// '/' is looked for beside the program file first, then along the usual
// search path of the dynamic loader; a name with a '/' is opened as given.
// Returns null when nothing loads. Each successful load must be paired with
// one FreeLibrary.
HMODULE LoadLibraryW(const wchar_t* name);
HMODULE LoadLibraryA(const char* name);

// The address of an exported function of module, or null when module is
// null or has no such export. Cast it to the function's real type.
FARPROC GetProcAddress(HMODULE module, const char* name);

// Releases one load of module. FALSE for a null module or when the loader
// refuses.
BOOL FreeLibrary(HMODULE module);

// Writes the full path of the program file (module null) or of a loaded
// module, NUL-terminated, into buffer of size code units. Returns the
// number of characters written without the NUL; when the path does not fit
// it is cut to size - 1 characters and size is returned. 0 when the path
// cannot be found or size is 0. The path uses '/' as the separator.
DWORD GetModuleFileNameW(HMODULE module, wchar_t* buffer, DWORD size);
DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size);
