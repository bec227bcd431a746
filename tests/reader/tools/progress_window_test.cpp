// Progress windows of the library: messages wait until the owner dispatches
// them and reach the caller's function with its context; only windows made
// here are dispatched or destroyed, and only on their own thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "tests/reader/tools/tool_test_support.h"
#include "wce_corvane.h"
#include "wince/window.h"

namespace {

using corvane::test::Bytes;
using corvane::test::IntelHexOf;
using corvane::test::Pattern;
using corvane::test::ScratchDir;
using corvane::test::WriteText;

// The arguments of one call to Record, copied so that a test can check them after the dispatch has
// returned.
struct Seen {
  void* context;
  uint32_t message;
  uintptr_t w_param;
  intptr_t l_param;
};

// Passed as the context of a window, so it must outlive any dispatch of that window; the tests
// keep both in one scope.
struct Recorder {
  std::vector<Seen> seen;
  CV_WINDOW destroy_on_first = nullptr;  // the function destroys this window
};

// The function given to the windows. It stores the call before any destroying, so the call that
// ends the window is counted too.
void Record(void* context, uint32_t message, uintptr_t w_param, intptr_t l_param) {
  auto* recorder = static_cast<Recorder*>(context);
  recorder->seen.push_back({context, message, w_param, l_param});
  if (recorder->destroy_on_first != nullptr) {
    CV_TOOL_DestroyProgressWindow(recorder->destroy_on_first);
    // Cleared so that a further call would only record and not destroy the same handle again.
    recorder->destroy_on_first = nullptr;
  }
}

// An image the converter takes, so that it posts its one (0, CRC) message.
class ProgressWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteText(dir_ / "in.hex", IntelHexOf(Pattern(1000))); }
  // Does its work before returning and leaves its message queued in the window, which makes it a
  // simple way to post exactly one. The path strings are temporaries that live until the call is
  // over.
  int32_t Convert(CV_WINDOW* window) {
    return CV_TOOL_ConvertToBinaryFile((dir_ / "in.hex").c_str(), (dir_ / "out.fw").c_str(), 0, 0, window);
  }
  // Made anew for each test, so no output file is carried over from another.
  ScratchDir dir_;
};

TEST_F(ProgressWindowTest, MessagesWaitForTheDispatchAndReachTheFunction) {
  Recorder recorder;
  CV_WINDOW window = CV_TOOL_CreateProgressWindow(&Record, &recorder);
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(Convert(&window), 0);
  EXPECT_TRUE(recorder.seen.empty()) << "nothing is called before the dispatch";

  EXPECT_EQ(CV_TOOL_DispatchProgress(window), 1);
  ASSERT_EQ(recorder.seen.size(), 1u);
  EXPECT_EQ(recorder.seen[0].context, &recorder);
  EXPECT_EQ(recorder.seen[0].message, static_cast<uint32_t>(CV_MSG_PROGRESS));
  EXPECT_EQ(recorder.seen[0].w_param, 0u);
  const Bytes out = corvane::test::ReadBytes(dir_ / "out.fw");
  ASSERT_GE(out.size(), 8u);
  EXPECT_EQ(recorder.seen[0].l_param, out[6] << 8 | out[7]) << "the CRC of the file written";

  EXPECT_EQ(CV_TOOL_DispatchProgress(window), 0) << "nothing is left";
  EXPECT_EQ(CV_TOOL_DestroyProgressWindow(window), 1);
}

TEST_F(ProgressWindowTest, NoFunctionNoWindow) { EXPECT_EQ(CV_TOOL_CreateProgressWindow(nullptr, nullptr), nullptr); }

TEST_F(ProgressWindowTest, ADestroyedWindowTakesNothingMore) {
  Recorder recorder;
  CV_WINDOW window = CV_TOOL_CreateProgressWindow(&Record, &recorder);
  ASSERT_NE(window, nullptr);
  // Queued before the window is destroyed, so the test covers a message still waiting as well as
  // one posted later.
  ASSERT_EQ(Convert(&window), 0);
  EXPECT_EQ(CV_TOOL_DestroyProgressWindow(window), 1);
  EXPECT_EQ(CV_TOOL_DestroyProgressWindow(window), 0);
  EXPECT_FALSE(IsWindow(window)) << "the waiting message went with it";

  // A tool handed the old handle still does its work and posts to no one.
  EXPECT_EQ(Convert(&window), 0);
  EXPECT_EQ(CV_TOOL_DispatchProgress(window), 0);
  EXPECT_TRUE(recorder.seen.empty());
}

TEST_F(ProgressWindowTest, AWindowOfThePlatformIsNeitherDispatchedNorDestroyed) {
  HWND other = CreateMessageWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; }, nullptr);
  ASSERT_NE(other, nullptr);
  // With a message waiting, the 0 from the dispatch below means that the window was refused, not
  // that its queue was empty.
  ASSERT_TRUE(PostMessage(other, CV_MSG_PROGRESS, 1, 2));
  EXPECT_EQ(CV_TOOL_DispatchProgress(other), 0);
  EXPECT_EQ(CV_TOOL_DestroyProgressWindow(other), 0);
  EXPECT_TRUE(IsWindow(other));
  MSG message;
  EXPECT_TRUE(PeekMessage(&message, other, 0, 0, PM_REMOVE)) << "its message stayed";
  // The library has declined to destroy this window, so the platform call has to.
  DestroyWindow(other);
}

TEST_F(ProgressWindowTest, OnlyTheOwningThreadDispatches) {
  Recorder recorder;
  CV_WINDOW window = CV_TOOL_CreateProgressWindow(&Record, &recorder);
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(Convert(&window), 0);
  // Neither 0 nor 1, so the check below also proves that the other thread stored its result; the
  // join makes reading it here free of a race.
  int32_t elsewhere = -1;
  std::thread([&] { elsewhere = CV_TOOL_DispatchProgress(window); }).join();
  EXPECT_EQ(elsewhere, 0);
  EXPECT_TRUE(recorder.seen.empty());
  EXPECT_EQ(CV_TOOL_DispatchProgress(window), 1) << "the message waited for its owner";
  EXPECT_EQ(recorder.seen.size(), 1u);
  CV_TOOL_DestroyProgressWindow(window);
}

TEST_F(ProgressWindowTest, AFunctionMayDestroyItsOwnWindow) {
  Recorder recorder;
  CV_WINDOW window = CV_TOOL_CreateProgressWindow(&Record, &recorder);
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(Convert(&window), 0);
  // The second message is still waiting when the function destroys the window during the first, so
  // the dispatch must stop there and count one.
  ASSERT_EQ(Convert(&window), 0);
  recorder.destroy_on_first = window;
  EXPECT_EQ(CV_TOOL_DispatchProgress(window), 1) << "the second message went with the window";
  EXPECT_EQ(recorder.seen.size(), 1u);
  // Returns 0 because the function has already destroyed the window from inside the dispatch.
  EXPECT_EQ(CV_TOOL_DestroyProgressWindow(window), 0);
}

}  // namespace
