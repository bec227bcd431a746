// The window, thread and module layer of platform/wince/window.
#include "wince/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// Drives the message, thread and module calls of the wince window layer from outside. The fixture
// gives its window a Seen as user data; DispatchMessage hands a message to Record, which fetches
// that Seen again and appends to it, so tests can compare what was dispatched with what was
// posted. Messages taken from the queue but not dispatched leave nothing in Seen. The thread tests
// hold their workers back with the g_release flag, and one module test loads the small
// CvTestModule library.
struct Seen {
  std::vector<UINT> messages;
  std::vector<LPARAM> values;
};

// Returns message + 1, so a caller of DispatchMessage can tell that the procedure's own result
// came back: 1040 gives 1041. The window must have been created with a Seen that is still alive at
// dispatch.
LRESULT Record(HWND window, UINT message, WPARAM, LPARAM lParam) {
  auto* seen = static_cast<Seen*>(GetWindowUserData(window));
  seen->messages.push_back(message);
  seen->values.push_back(lParam);
  return static_cast<LRESULT>(message) + 1;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { window = CreateMessageWindow(&Record, &seen); }
  // Destroys whatever window the member holds by then, so a test that destroys it midway puts a
  // new one in its place.
  void TearDown() override { DestroyWindow(window); }
  Seen seen;
  HWND window = nullptr;
};

TEST_F(WindowTest, PostedMessagesComeOutInOrderAndDispatchToTheProcedure) {
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(PostMessage(window, 1040, 1, -1));
  // The negative lParam values show that the sign survives the queue, and 0x9000 that wParam is
  // not narrowed to a signed 16-bit number.
  ASSERT_TRUE(PostMessage(window, 1042, 0x9000, -99));
  MSG msg;
  // PM_NOREMOVE leaves 1040 at the head, so the next peek must return the same message. It is
  // dispatched just once and appears once in seen.
  ASSERT_TRUE(PeekMessage(&msg, window, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, 1040u);
  ASSERT_TRUE(PeekMessage(&msg, window, 0, 0, PM_REMOVE));
  EXPECT_EQ(DispatchMessage(&msg), 1041);
  ASSERT_EQ(GetMessage(&msg, window, 0, 0), TRUE);
  EXPECT_EQ(msg.wParam, 0x9000u);
  EXPECT_EQ(msg.lParam, -99);
  DispatchMessage(&msg);
  EXPECT_FALSE(PeekMessage(&msg, window, 0, 0, PM_REMOVE));
  EXPECT_EQ(seen.messages, (std::vector<UINT>{1040, 1042}));
  EXPECT_EQ(seen.values, (std::vector<LPARAM>{-1, -99}));
}

TEST_F(WindowTest, PeekFiltersByNumberRange) {
  PostMessage(window, 1026, 0, 0);
  PostMessage(window, 1041, 0, 0);
  MSG msg;
  // 1026 is older but lies outside 1040 to 1045, so the filter passes over it and takes 1041. The
  // second filtered peek then fails although 1026 is still queued.
  ASSERT_TRUE(PeekMessage(&msg, window, 1040, 1045, PM_REMOVE));
  EXPECT_EQ(msg.message, 1041u);
  EXPECT_FALSE(PeekMessage(&msg, window, 1040, 1045, PM_REMOVE));
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));  // windows of this thread
  EXPECT_EQ(msg.message, 1026u);
  EXPECT_EQ(msg.hwnd, window);
}

TEST_F(WindowTest, NullWindowMeansThisThreadsWindowsOnly) {
  HWND other = nullptr;
  // The join ends the creating thread before the window is used. Its queue must still take a post
  // and give it up to a peek that names the window.
  std::thread([&] { other = CreateMessageWindow(&Record, &seen); }).join();
  PostMessage(other, 7, 0, 0);
  MSG msg;
  EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_TRUE(PeekMessage(&msg, other, 0, 0, PM_REMOVE));
  DestroyWindow(other);
}

TEST_F(WindowTest, DestroyedWindowRefusesEverything) {
  // Leaves a message pending, so the failed peek below shows that destruction drops the queue's
  // contents too.
  PostMessage(window, 1040, 0, 0);
  ASSERT_TRUE(DestroyWindow(window));
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(PostMessage(window, 1040, 0, 0));
  MSG msg;
  EXPECT_FALSE(PeekMessage(&msg, window, 0, 0, PM_REMOVE));
  // GetMessage has three outcomes: TRUE for a message, FALSE for WM_QUIT and -1 for a window that
  // does not exist. A loop that tests only for nonzero would take -1 for a message.
  EXPECT_EQ(GetMessage(&msg, window, 0, 0), -1);
  EXPECT_FALSE(WaitMessageTimeout(window, 0));
  msg.hwnd = window;
  EXPECT_EQ(DispatchMessage(&msg), 0);
  EXPECT_FALSE(DestroyWindow(window));
  EXPECT_FALSE(PostMessage(nullptr, 1, 0, 0));
  window = CreateMessageWindow(&Record, &seen);  // for TearDown
}

TEST_F(WindowTest, QuitMessageEndsGetMessage) {
  PostMessage(window, WM_QUIT, 0, 0);
  MSG msg;
  EXPECT_EQ(GetMessage(&msg, window, 0, 0), FALSE);
}

TEST_F(WindowTest, PostsFromManyThreadsAllArriveAndWakeAWaitingGetMessage) {
  constexpr int kThreads = 4;
  constexpr int kEach = 250;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([this, t] {
      // The message number tells the poster and lParam its position, so thread 2 sends 2002 with 0
      // to 249. The receiver can then check order per thread, whatever the interleaving.
      for (int i = 0; i < kEach; ++i) ASSERT_TRUE(PostMessage(window, 2000 + t, 0, i));
    });
  }
  // Starting at -1 makes 0 the first value accepted from each poster.
  std::vector<LPARAM> last(kThreads, -1);
  // Takes exactly 4 * 250 = 1000 messages while the posters may still be running. A lost message
  // shows up as a wrong lParam or as a GetMessage that keeps waiting.
  for (int n = 0; n < kThreads * kEach; ++n) {
    MSG msg;
    ASSERT_EQ(GetMessage(&msg, window, 0, 0), TRUE);
    const int t = static_cast<int>(msg.message) - 2000;
    ASSERT_GE(t, 0);
    ASSERT_LT(t, kThreads);
    EXPECT_EQ(msg.lParam, last[t] + 1);  // each poster's messages in its order
    last[t] = msg.lParam;
  }
  for (auto& p : posters) p.join();
  EXPECT_FALSE(WaitMessageTimeout(window, 0));
}

TEST_F(WindowTest, DestroyWakesAWaitingGetMessage) {
  // 2 is none of the results GetMessage gives, so a value that was never stored cannot pass for
  // one.
  std::atomic<BOOL> result{2};
  std::thread waiter([&] {
    MSG msg;
    result = GetMessage(&msg, window, 0, 0);
  });
  // Give the waiter time to block; had it not yet, it finds the window gone.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  DestroyWindow(window);
  waiter.join();
  EXPECT_EQ(result.load(), -1);
  // The waiter reads window by reference, so the member is replaced only after the join.
  window = CreateMessageWindow(&Record, &seen);
}

TEST_F(WindowTest, WaitMessageTimeoutReturnsWhenAMessageComes) {
  EXPECT_FALSE(WaitMessageTimeout(window, 10));
  std::thread poster([this] { PostMessage(window, 5, 0, 0); });
  // The post may land before or during the wait; both must give TRUE. The ten seconds are only a
  // ceiling for the failing case.
  EXPECT_TRUE(WaitMessageTimeout(window, 10000));
  poster.join();
}

void CountNotify(HWND, void* context) { static_cast<std::atomic<int>*>(context)->fetch_add(1); }

TEST_F(WindowTest, NotifyRunsAfterEachPostUntilRemoved) {
  std::atomic<int> count{0};
  ASSERT_TRUE(SetMessageNotify(window, &CountNotify, &count));
  std::thread([this] {
    PostMessage(window, 1, 0, 0);
    PostMessage(window, 2, 0, 0);
  }).join();
  // Read straight after the join without further waiting, so both notify calls must have finished
  // by the time the posting thread ends.
  EXPECT_EQ(count.load(), 2);
  SetMessageNotify(window, nullptr, nullptr);
  PostMessage(window, 3, 0, 0);
  EXPECT_EQ(count.load(), 2);
  DestroyWindow(window);
  EXPECT_FALSE(SetMessageNotify(window, &CountNotify, &count));
  window = CreateMessageWindow(&Record, &seen);
}

TEST(WindowCreateTest, NeedsAProcedure) { EXPECT_EQ(CreateMessageWindow(nullptr, nullptr), nullptr); }

// Turns the pointer's value into the exit code, so one number checks both the parameter's way in
// and the result's way out.
DWORD ReturnParameter(void* parameter) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(parameter)); }

// Keeps WaitForRelease threads polling until it is set. It has static storage because a thread
// whose handle was closed may still read it after the test body returns.
std::atomic<bool> g_release{false};
DWORD WaitForRelease(void*) {
  while (!g_release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 7;
}

TEST(ThreadTest, RunsAndReportsItsExitCode) {
  DWORD id = 0;
  HTHREAD thread = CreateThread(nullptr, 0, &ReturnParameter, reinterpret_cast<void*>(uintptr_t{1234}), 0, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 1234u);
  EXPECT_TRUE(CloseHandle(thread));
}

TEST(ThreadTest, WaitTimesOutWhileRunningAndClosingEarlyIsSafe) {
  g_release = false;
  HTHREAD thread = CreateThread(nullptr, 0, &WaitForRelease, nullptr, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // Cannot succeed, however slow the machine, because the thread stays in its loop until g_release
  // is set further down.
  EXPECT_EQ(WaitForSingleObject(thread, 5), WAIT_TIMEOUT);
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  EXPECT_EQ(code, STILL_ACTIVE);
  HTHREAD second = CreateThread(nullptr, 0, &WaitForRelease, nullptr, 0, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(CloseHandle(thread));  // the thread goes on without its handle
  g_release = true;
  EXPECT_EQ(WaitForSingleObject(second, INFINITE), WAIT_OBJECT_0);
  CloseHandle(second);
}

TEST(ThreadTest, RefusesWhatItDoesNotOffer) {
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  // This call and the next each change one argument of an otherwise valid call: a stack size, then
  // creation flags.
  EXPECT_EQ(CreateThread(nullptr, 65536, &ReturnParameter, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(CreateThread(nullptr, 0, &ReturnParameter, nullptr, 4, nullptr), nullptr);
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
  EXPECT_FALSE(CloseHandle(static_cast<HTHREAD>(nullptr)));
}

TEST(ModuleTest, DllNameLoadsTheSharedObjectBesideTheProgram) {
  HMODULE module = LoadLibraryW(L"CvTestModule.dll");
  ASSERT_NE(module, nullptr);
  auto answer = reinterpret_cast<int (*)()>(GetProcAddress(module, "CvTestModuleAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(GetProcAddress(module, "NoSuchFunction"), nullptr);

  char path[4096];
  const DWORD n = GetModuleFileNameA(module, path, sizeof path);
  ASSERT_GT(n, 0u);
  // The leading slash makes the whole file name match: CvTestModule.dll has become
  // libCvTestModule.so.
  EXPECT_TRUE(std::string(path).ends_with("/libCvTestModule.so")) << path;
  EXPECT_TRUE(FreeLibrary(module));
}

TEST(ModuleTest, MissingLibraryGivesNull) {
  EXPECT_EQ(LoadLibraryA("NoSuchLibrary123.dll"), nullptr);
  EXPECT_EQ(LoadLibraryA(""), nullptr);
  EXPECT_EQ(GetProcAddress(nullptr, "x"), nullptr);
  EXPECT_FALSE(FreeLibrary(nullptr));
}

TEST(ModuleTest, ProgramFileNameAndCutting) {
  char path[4096];
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  ASSERT_GT(n, 0u);
  std::error_code error;
  // Building the string from n characters shows that the returned length leaves out the
  // terminator.
  EXPECT_EQ(std::filesystem::read_symlink("/proc/self/exe", error).string(), std::string(path, n));

  wchar_t wide[4096];
  EXPECT_EQ(GetModuleFileNameW(nullptr, wide, 4096), n);
  wchar_t small[5];
  // Five places hold four characters and the terminator. The result is the buffer size, 5, which
  // tells the caller that the name was cut.
  EXPECT_EQ(GetModuleFileNameW(nullptr, small, 5), 5u);
  EXPECT_EQ(small[4], L'\0');
  EXPECT_EQ(std::wstring(small), std::wstring(wide, 4));
  EXPECT_EQ(GetModuleFileNameA(nullptr, path, 0), 0u);
}

}  // namespace
