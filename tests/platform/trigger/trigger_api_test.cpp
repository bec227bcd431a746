#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "trigger/rcm_api.h"
#include "util/temp_dir.h"
#include "wince/window.h"

namespace {

constexpr UINT kTriggerMessage = 1047;
constexpr DWORD kWaitMs = 5000;  // only reached when a message is missing

// The tests take messages off the queue with PeekMessage and do not dispatch them, so this
// procedure has nothing to decide.
LRESULT IgnoreMessage(HWND, UINT, WPARAM, LPARAM) { return 0; }

// The value follows the Linux input convention: 1 for a press, 0 for a release, 2 for auto-repeat.
// The time stamp stays zero.
input_event Key(int code, int value) {
  input_event event{};
  event.type = EV_KEY;
  event.code = static_cast<uint16_t>(code);
  event.value = value;
  return event;
}

// Marks the end of a group of events, as a real device does; the code stays 0, which is
// SYN_REPORT.
input_event Sync() {
  input_event event{};
  event.type = EV_SYN;
  return event;
}

class TriggerLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code error;
    dir_ = corvane::util::MakeTempDir("trigger-test", error);
    ASSERT_FALSE(dir_.empty()) << error.message();
    socket_path_ = dir_ / "trigger.sock";
    setenv("CORVANE_TRIGGER_SOCKET", socket_path_.c_str(), 1);
    unsetenv("CORVANE_TRIGGER_DEVICE");
    unsetenv("CORVANE_TRIGGER_KEYS");
    Load();
    window_ = CreateMessageWindow(&IgnoreMessage, nullptr);
    ASSERT_NE(window_, nullptr);
  }

  void TearDown() override {
    if (writer_ >= 0) close(writer_);
    // The library goes before the window, so that it is no longer there to post to a window that
    // has been destroyed. The pointer is null when a test has unloaded the library itself.
    if (module_ != nullptr) FreeLibrary(module_);
    DestroyWindow(window_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // Fills in the module and its three functions. It can be called again after FreeLibrary, and has
  // to be, since the old function pointers die with the old load.
  void Load() {
    // The program's way: the hand-held name, found beside the program.
    module_ = LoadLibraryA("Rcm2API32.dll");
    ASSERT_NE(module_, nullptr);
    register_ = reinterpret_cast<RcmRegisterTriggerMessageProc>(GetProcAddress(module_, "RCM_RegisterTriggerMessage"));
    deregister_ = reinterpret_cast<RcmDeregisterTriggerProc>(GetProcAddress(module_, "RCM_DeregisterTrigger"));
    status_ = reinterpret_cast<RcmGetLastTriggerStatusProc>(GetProcAddress(module_, "RCM_GetLastTriggerStatus"));
    ASSERT_NE(register_, nullptr);
    ASSERT_NE(deregister_, nullptr);
    ASSERT_NE(status_, nullptr);
  }

  // Registers exclusively, which is the 1 in the call. The checks do not end the test, so a
  // refused registration shows as a failure and hands back a handle of 0.
  uint32_t RegisterScanTrigger(uint32_t mask = RCM_TRIGGER_MASK) {
    uint32_t handle = 0;
    EXPECT_EQ(register_(mask, 1, window_, kTriggerMessage, &handle), RCM_OK);
    EXPECT_NE(handle, 0u);
    return handle;
  }

  void Send(const std::string& text) {
    // Each call uses a fresh unnamed datagram socket, so one text arrives as one unit however many
    // lines it holds.
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and the copy stops one byte short, so the path stays terminated.
    std::strncpy(address.sun_path, socket_path_.c_str(), sizeof(address.sun_path) - 1);
    const ssize_t sent =
        sendto(fd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    close(fd);
    // Comparing with the size also works for an empty text: 0 bytes sent is a success, while an
    // error gives -1.
    ASSERT_EQ(sent, static_cast<ssize_t>(text.size())) << std::strerror(errno);
  }

  // Takes the message off the queue, so the next call sees the one after it. An empty result means
  // that none came within the wait.
  std::optional<MSG> NextMessage() {
    if (WaitMessageTimeout(window_, kWaitMs) == FALSE) return std::nullopt;
    MSG message;
    if (PeekMessage(&message, window_, 0, 0, PM_REMOVE) == FALSE) return std::nullopt;
    return message;
  }

  // The next message must be the trigger message with this status.
  void ExpectTriggerMessage(uint32_t status, uint32_t handle) {
    const std::optional<MSG> message = NextMessage();
    ASSERT_TRUE(message.has_value()) << "no trigger message";
    EXPECT_EQ(message->message, kTriggerMessage);
    EXPECT_EQ(message->wParam, status);
    EXPECT_EQ(message->lParam, static_cast<LPARAM>(handle));
    // Preset to a value that no status has; starting from 0, a call that wrote nothing would pass
    // whenever 0 is expected.
    uint32_t asked = 0xDEAD;
    // Asked once for each message, because a call uses up the oldest status still waiting; a
    // second call here would take the one that belongs to the next message.
    EXPECT_EQ(status_(handle, &asked), RCM_OK);
    EXPECT_EQ(asked, status);
  }

  // Nothing came before the marker: trigger 8 pressed and released again
  // while the triggers in held stay pressed.
  void ExpectOnlyMarkerNext(uint32_t handle, uint32_t held = 0) {
    // Trigger n has the bit 0x0100 << (n - 1), so trigger 8 is 0x8000, and the handle must have
    // been registered with that bit. With trigger 1 held the two messages carry 0x8100 and then
    // 0x0100. Anything posted earlier would turn up first and fail the comparison.
    Send("press 8\nrelease 8\n");
    ExpectTriggerMessage(held | 0x8000, handle);
    ExpectTriggerMessage(held, handle);
  }

  // The device's records have all been taken (so handled before anything
  // that comes on the socket later), then the marker.
  void ExpectDeviceQuiet(uint32_t handle, uint32_t held = 0) {
    // FIFO and socket are separate channels with no order between them, so the marker may be sent
    // only once the reader has emptied the FIFO. FIONREAD gives the bytes not yet taken; the loop
    // gives up after 5000 steps of a millisecond.
    for (int waited = 0; waited < 5000; ++waited) {
      int unread = 0;
      ASSERT_EQ(ioctl(writer_, FIONREAD, &unread), 0);
      if (unread == 0) break;
      usleep(1000);
    }
    ExpectOnlyMarkerNext(handle, held);
  }

  // Must be called before registering. The library is already loaded by then, so it has to read
  // these variables no earlier than at registration.
  void UseDevice(const std::filesystem::path& device, const char* keys = nullptr) {
    setenv("CORVANE_TRIGGER_DEVICE", device.c_str(), 1);
    if (keys != nullptr) setenv("CORVANE_TRIGGER_KEYS", keys, 1);
  }

  // The records go out in a single write, which a pipe keeps together at these sizes.
  void Write(const std::vector<input_event>& events) {
    const auto* bytes = reinterpret_cast<const char*>(events.data());
    const size_t size = events.size() * sizeof(input_event);
    ASSERT_EQ(write(writer_, bytes, size), static_cast<ssize_t>(size));
  }

  std::filesystem::path dir_;
  std::filesystem::path socket_path_;
  HMODULE module_ = nullptr;
  RcmRegisterTriggerMessageProc register_ = nullptr;
  RcmDeregisterTriggerProc deregister_ = nullptr;
  RcmGetLastTriggerStatusProc status_ = nullptr;
  HWND window_ = nullptr;
  int writer_ = -1;
};

TEST_F(TriggerLibrary, PressAndReleaseOnTheSocketReachTheWindow) {
  const uint32_t handle = RegisterScanTrigger();
  ASSERT_TRUE(std::filesystem::is_socket(socket_path_));
  // An exact match: read and write for the owner, and no bit for group or others.
  EXPECT_EQ(std::filesystem::status(socket_path_).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  Send("press");
  ExpectTriggerMessage(RCM_SCAN_TRIGGER, handle);
  Send("release\n");
  ExpectTriggerMessage(0, handle);
  EXPECT_EQ(deregister_(handle), RCM_OK);
}

TEST_F(TriggerLibrary, EveryChangeKeepsItsOwnStatusUntilAskedFor) {
  const uint32_t handle = RegisterScanTrigger();
  // Pressed and released before the program looks: the press is not lost.
  Send("press\nrelease\n");
  ExpectTriggerMessage(RCM_SCAN_TRIGGER, handle);
  ExpectTriggerMessage(0, handle);
  // Nothing waiting: the status now.
  Send("press");
  // Takes the message without asking for its status, so one status is still waiting. The first
  // call below uses it up, and the second finds none and gets the present state.
  ASSERT_TRUE(NextMessage().has_value());
  uint32_t status = 0;
  ASSERT_EQ(status_(handle, &status), RCM_OK);
  ASSERT_EQ(status_(handle, &status), RCM_OK);
  EXPECT_EQ(status, RCM_SCAN_TRIGGER);
}

TEST_F(TriggerLibrary, SocketCommandsThatChangeNothingPostNothing) {
  const uint32_t handle = RegisterScanTrigger();
  // Triggers are numbered 1 to 8, so 0 and 9 lie just outside. "pressed" checks that a command is
  // matched whole and not by its beginning.
  const std::vector<std::string> ignored = {
      // clang-format off
      "release",          // already released
      "jump",             // no such command
      "press 9",          // no such trigger
      "press 0",          //
      "",                 //
      "   \n\n",          //
      "pressed",          //
      // clang-format on
  };
  for (const std::string& command : ignored) {
    SCOPED_TRACE("command \"" + command + "\"");
    Send(command);
    ExpectOnlyMarkerNext(handle);
  }
  Send("press");
  ExpectTriggerMessage(RCM_SCAN_TRIGGER, handle);
  Send("press");  // held already
  ExpectOnlyMarkerNext(handle, RCM_SCAN_TRIGGER);
}

TEST_F(TriggerLibrary, OnlyRegisteredTriggersAreReported) {
  // Triggers 2 and 8; the second is there so that the marker can be heard.
  const uint32_t handle = RegisterScanTrigger(0x0200 | 0x8000);
  Send("press");  // trigger 1, not registered
  Send("press 2");
  ExpectTriggerMessage(0x0200, handle);
  // Two releases but one message, as trigger 1 is outside the mask; the marker check after it
  // would meet a second one.
  Send("release 2\nrelease\n");
  ExpectTriggerMessage(0, handle);
  ExpectOnlyMarkerNext(handle);
}

TEST_F(TriggerLibrary, RegistrationRules) {
  uint32_t first = 0;
  uint32_t second = 0;
  // Exclusive holds its triggers against everyone; shared ones share.
  ASSERT_EQ(register_(0x0100, 1, window_, kTriggerMessage, &first), RCM_OK);
  // One shared bit is enough for a refusal: 0xFF00 contains 0x0100. The next call shows that
  // asking for shared use does not help against an exclusive holder, and the one after it that a
  // mask without overlap is accepted.
  EXPECT_EQ(register_(0xFF00, 1, window_, kTriggerMessage, &second), RCM_ERROR_IN_USE);
  EXPECT_EQ(register_(0x0100, 0, window_, kTriggerMessage, &second), RCM_ERROR_IN_USE);
  ASSERT_EQ(register_(0x0200, 1, window_, kTriggerMessage, &second), RCM_OK);
  EXPECT_NE(first, second);
  EXPECT_EQ(deregister_(first), RCM_OK);
  EXPECT_EQ(deregister_(second), RCM_OK);

  ASSERT_EQ(register_(0x0100, 0, window_, kTriggerMessage, &first), RCM_OK);
  ASSERT_EQ(register_(0x0100, 0, window_, kTriggerMessage, &second), RCM_OK);
  uint32_t third = 0;
  EXPECT_EQ(register_(0x0100, 1, window_, kTriggerMessage, &third), RCM_ERROR_IN_USE);
  // Both shared registrations hear the trigger.
  Send("press");
  // Each registration gets a message of its own, and the order of the two is left open, so either
  // handle will do.
  for (int k = 0; k < 2; ++k) {
    const std::optional<MSG> message = NextMessage();
    ASSERT_TRUE(message.has_value());
    EXPECT_TRUE(message->lParam == static_cast<LPARAM>(first) || message->lParam == static_cast<LPARAM>(second));
  }
  EXPECT_EQ(deregister_(first), RCM_OK);
  EXPECT_EQ(deregister_(first), RCM_ERROR_UNKNOWN_HANDLE);
  EXPECT_EQ(deregister_(second), RCM_OK);
}

TEST_F(TriggerLibrary, RefusedArguments) {
  uint32_t handle = 0;
  const HWND gone = CreateMessageWindow(&IgnoreMessage, nullptr);
  DestroyWindow(gone);
  EXPECT_EQ(register_(0xFF00, 1, window_, kTriggerMessage, nullptr), RCM_ERROR_INVALID_ARGUMENT);
  // None of these bits is in the trigger range 0xFF00, so nothing would be registered.
  EXPECT_EQ(register_(0x00FF, 1, window_, kTriggerMessage, &handle), RCM_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(register_(0xFF00, 1, nullptr, kTriggerMessage, &handle), RCM_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(register_(0xFF00, 1, gone, kTriggerMessage, &handle), RCM_ERROR_INVALID_ARGUMENT);
  // The refused calls must leave the caller's handle as it was.
  EXPECT_EQ(handle, 0u);
  EXPECT_FALSE(std::filesystem::exists(socket_path_)) << "nothing registered, nothing to watch";

  uint32_t status = 0;
  EXPECT_EQ(status_(12345, &status), RCM_ERROR_UNKNOWN_HANDLE);
  // A valid handle, so that the null pointer is the one thing wrong with the next call.
  const uint32_t live = RegisterScanTrigger();
  EXPECT_EQ(status_(live, nullptr), RCM_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(deregister_(0), RCM_ERROR_UNKNOWN_HANDLE);
}

TEST_F(TriggerLibrary, LastDeregistrationClosesTheSocketAndANewOneOpensIt) {
  const uint32_t handle = RegisterScanTrigger();
  ASSERT_TRUE(std::filesystem::exists(socket_path_));
  ASSERT_EQ(deregister_(handle), RCM_OK);
  EXPECT_FALSE(std::filesystem::exists(socket_path_));

  const uint32_t again = RegisterScanTrigger();
  Send("press");
  ExpectTriggerMessage(RCM_SCAN_TRIGGER, again);
}

TEST_F(TriggerLibrary, UnloadingStopsEverythingAndTheLibraryLoadsAgain) {
  // The handle is dropped on purpose: unloading has to clean up a registration that is still live,
  // with its trigger held.
  RegisterScanTrigger();
  Send("press");
  ASSERT_TRUE(NextMessage().has_value());
  ASSERT_EQ(FreeLibrary(module_), TRUE);
  // Keeps TearDown from freeing the module a second time if Load fails.
  module_ = nullptr;
  EXPECT_FALSE(std::filesystem::exists(socket_path_));

  Load();
  const uint32_t handle = RegisterScanTrigger();
  Send("press");  // a fresh library starts released
  ExpectTriggerMessage(RCM_SCAN_TRIGGER, handle);
}

TEST_F(TriggerLibrary, AFileInTheSocketsPlaceIsLeftAlone) {
  // clang-format off
  { std::FILE* file = std::fopen(socket_path_.c_str(), "w"); ASSERT_NE(file, nullptr); std::fputs("keep", file); std::fclose(file); }
  // clang-format on
  const uint32_t handle = RegisterScanTrigger();  // works without the socket
  EXPECT_TRUE(std::filesystem::is_regular_file(socket_path_));
  EXPECT_EQ(std::filesystem::file_size(socket_path_), 4u);
  // Deregistering removes the library's own socket, but must not remove a file that it did not
  // make.
  EXPECT_EQ(deregister_(handle), RCM_OK);
  EXPECT_TRUE(std::filesystem::is_regular_file(socket_path_));
}

TEST_F(TriggerLibrary, KeysOfTheInputDevice) {
  const std::filesystem::path device = dir_ / "events";
  ASSERT_EQ(mkfifo(device.c_str(), 0600), 0);
  UseDevice(device);
  const uint32_t handle = RegisterScanTrigger();
  // Opening a FIFO for writing waits until somebody has it open for reading, so this has to come
  // after the registration; the other way round it would hang.
  writer_ = open(device.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer_, 0);

  Write({Key(KEY_ENTER, 1), Sync()});
  ExpectTriggerMessage(RCM_SCAN_TRIGGER, handle);
  Write({Key(KEY_ENTER, 2), Sync(), Key(KEY_ENTER, 2), Sync()});  // auto-repeat changes nothing
  // A second key held and the first let go: still pressed.
  Write({Key(KEY_A, 1), Key(KEY_ENTER, 0), Sync()});
  // No keys were chosen, so Enter, A and Space all work as trigger 1, which stays pressed while at
  // least one of them is down.
  ExpectDeviceQuiet(handle, RCM_SCAN_TRIGGER);
  Write({Key(KEY_A, 0), Sync()});
  ExpectTriggerMessage(0, handle);

  // A record cut in two reads is still one record.
  const input_event press = Key(KEY_SPACE, 1);
  const auto* bytes = reinterpret_cast<const char*>(&press);
  ASSERT_EQ(write(writer_, bytes, 5), 5);
  // Waits until the five bytes have been read, so the rest is sure to come in a second read. No
  // message may come from half a record.
  ExpectDeviceQuiet(handle);
  // No Sync follows, yet the press is reported: a key record takes effect without waiting for the
  // end of its group.
  ASSERT_EQ(write(writer_, bytes + 5, sizeof(press) - 5), static_cast<ssize_t>(sizeof(press) - 5));
  ExpectTriggerMessage(RCM_SCAN_TRIGGER, handle);

  // The device goes away (its keys with it) and comes back.
  close(writer_);
  // Closing the last writer gives the reader end of file, which must count as a release of the
  // Space key still held.
  ExpectTriggerMessage(0, handle);
  writer_ = open(device.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer_, 0);
  Write({Key(KEY_SPACE, 1), Sync()});
  ExpectTriggerMessage(RCM_SCAN_TRIGGER, handle);
}

TEST_F(TriggerLibrary, ChosenKeysOnly) {
  const std::filesystem::path device = dir_ / "events";
  ASSERT_EQ(mkfifo(device.c_str(), 0600), 0);
  // The list takes decimal and hexadecimal numbers and allows a space after the comma.
  UseDevice(device, "30, 0x39");  // KEY_A and KEY_SPACE
  const uint32_t handle = RegisterScanTrigger();
  writer_ = open(device.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer_, 0);

  Write({Key(KEY_ENTER, 1), Sync()});
  ExpectDeviceQuiet(handle);
  Write({Key(KEY_SPACE, 1), Sync()});
  ExpectTriggerMessage(RCM_SCAN_TRIGGER, handle);
  // The release of Enter, which was not chosen, adds no second message.
  Write({Key(KEY_SPACE, 0), Key(KEY_ENTER, 0), Sync()});
  ExpectTriggerMessage(0, handle);
}

TEST_F(TriggerLibrary, RecordedEventsInAPlainFile) {
  const std::filesystem::path device = dir_ / "recorded";
  {
    const std::vector<input_event> events = {Key(KEY_ENTER, 1), Sync(), Key(KEY_ENTER, 0), Sync()};
    std::FILE* file = std::fopen(device.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(events.data(), sizeof(input_event), events.size(), file);
    // Closed before the registration, since the buffered records may not be in the file until
    // then.
    std::fclose(file);
  }
  UseDevice(device);
  const uint32_t handle = RegisterScanTrigger();
  ExpectTriggerMessage(RCM_SCAN_TRIGGER, handle);
  ExpectTriggerMessage(0, handle);
  // Read through once, not again and again.
  ExpectOnlyMarkerNext(handle);
}

}  // namespace
