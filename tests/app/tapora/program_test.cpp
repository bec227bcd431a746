// The program as a whole and its trigger: the start-up routine runs the main
// dialog modally and closes the library once at the end; trigger presses
// through the trigger library's socket start scans, releases do not.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTest>
#include <QTimer>
#include <cstring>
#include <ostream>

#include "app/tapora/tapora_app.h"
#include "tests/app/tapora/tapora_fixture.h"

namespace corvane::test {
namespace {

bool SendTrigger(const std::filesystem::path& socketPath, const char* line) {
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  const ssize_t sent = sendto(fd, line, std::strlen(line), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
  close(fd);
  return sent == static_cast<ssize_t>(std::strlen(line));
}

TEST_F(TaporaTest, TriggerPressStartsAScanAndReleaseDoesNot) {
  ASSERT_TRUE(StartSimulator());
  OpenMainDialog();
  ASSERT_TRUE(dialog_->trigger().loaded()) << "libRcm2API32.so is not beside the test program";
  ASSERT_TRUE(dialog_->trigger().registered());

  ASSERT_TRUE(SendTrigger(trigger_socket_, "press\n"));
  ASSERT_TRUE(QTest::qWaitFor([this] { return dialog_->triggerMessages() == 1; }, 10000));
  EXPECT_TRUE(dialog_->session()->busy());
  EXPECT_TRUE(BusyIconShown());
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_EQ(SoundsPlayed().size(), 1u);
  const QString report = Report();

  ASSERT_TRUE(SendTrigger(trigger_socket_, "release\n"));
  ASSERT_TRUE(QTest::qWaitFor([this] { return dialog_->triggerMessages() == 2; }, 10000));
  EXPECT_FALSE(dialog_->session()->busy());
  EXPECT_EQ(Report(), report);
  EXPECT_TRUE(ReaderIconShown());

  // Another press scans again.
  ASSERT_TRUE(SendTrigger(trigger_socket_, "press\n"));
  ASSERT_TRUE(QTest::qWaitFor([this] { return dialog_->triggerMessages() == 3; }, 10000));
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_EQ(SoundsPlayed().size(), 2u);
  EXPECT_EQ(Spy().field_offs, 2);
}

TEST_F(TaporaTest, TriggerIsDeregisteredWhenTheDialogGoes) {
  // Held here so that the trigger service outlives the first dialog.
  HMODULE service = LoadLibraryA("Rcm2API32.dll");
  ASSERT_NE(service, nullptr);
  OpenMainDialog();
  ASSERT_TRUE(dialog_->trigger().registered());
  CloseMainDialog();
  // A registration left behind would hold every trigger exclusively.
  OpenMainDialog();
  EXPECT_TRUE(dialog_->trigger().registered());
  CloseMainDialog();
  FreeLibrary(service);
}

LRESULT IgnoreMessage(HWND, UINT, WPARAM, LPARAM) { return 0; }

struct HeldTrigger {
  const char* name;
  uint32_t exclusive;  // how the other program holds the scan trigger
};
void PrintTo(const HeldTrigger& c, std::ostream* os) { *os << c.name; }

class TriggerHeldTest : public TaporaTest, public ::testing::WithParamInterface<HeldTrigger> {};

// Another program already holds the scan trigger. Shared: Tapora's exclusive
// request is refused and its shared one taken, so presses still scan.
// Exclusive: both are refused and Tapora runs on taps alone.
TEST_P(TriggerHeldTest, RegistrationFallsBackToSharedOrGoesWithout) {
  const bool exclusive = GetParam().exclusive != 0;
  HMODULE service = LoadLibraryA("Rcm2API32.dll");
  ASSERT_NE(service, nullptr);
  using RegisterProc = uint32_t (*)(uint32_t, uint32_t, HWND, uint32_t, uint32_t*);
  using DeregisterProc = uint32_t (*)(uint32_t);
  auto registerTrigger = reinterpret_cast<RegisterProc>(GetProcAddress(service, "RCM_RegisterTriggerMessage"));
  auto deregisterTrigger = reinterpret_cast<DeregisterProc>(GetProcAddress(service, "RCM_DeregisterTrigger"));
  ASSERT_NE(registerTrigger, nullptr);
  ASSERT_NE(deregisterTrigger, nullptr);
  const HWND other = CreateMessageWindow(&IgnoreMessage, nullptr);
  ASSERT_NE(other, nullptr);
  uint32_t otherHandle = 0;
  ASSERT_EQ(registerTrigger(corvane::tapora::kTriggerMask, GetParam().exclusive, other, corvane::tapora::kMsgTrigger,
                            &otherHandle),
            0u);

  ASSERT_TRUE(StartSimulator());
  OpenMainDialog();
  EXPECT_EQ(dialog_->trigger().loaded(), !exclusive);
  EXPECT_EQ(dialog_->trigger().registered(), !exclusive);
  if (exclusive) {
    ASSERT_TRUE(Scan());
  } else {
    ASSERT_TRUE(SendTrigger(trigger_socket_, "press\n"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return dialog_->triggerMessages() == 1; }, 10000));
    EXPECT_TRUE(dialog_->session()->busy());
    ASSERT_TRUE(WaitUntilIdle());
  }
  EXPECT_EQ(SoundsPlayed().size(), 1u);

  CloseMainDialog();
  EXPECT_EQ(deregisterTrigger(otherHandle), 0u);
  ::DestroyWindow(other);
  FreeLibrary(service);
}

INSTANTIATE_TEST_SUITE_P(Holders, TriggerHeldTest,
                         ::testing::Values(HeldTrigger{"Shared", 0}, HeldTrigger{"Exclusive", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The program's start-up routine with the real modal loop: the user taps the
// reader icon and closes the window while the scan still polls.
TEST_F(TaporaTest, ProgramClosedDuringAScanClosesTheLibraryOnceAfterTheScan) {
  ASSERT_TRUE(StartSimulator("empty.json"));
  SetSettings([](corvane::scan::ScanSettings& s) { s.maxScanTimeMs = 2000; });

  QString caption;
  QString greeting;
  bool tapped = false;
  QTimer::singleShot(0, [&] {
    QWidget* window = QApplication::activeModalWidget();
    if (window == nullptr) return;
    caption = window->windowTitle();
    greeting = ControlTextOf(window, corvane::tapora::IDC_REPORT);
    Tap(ControlOf(window, corvane::tapora::IDC_READER_ICON));
    tapped = QTest::qWaitFor([] { return Spy().discovers > 0; }, 10000);
    window->close();
  });
  corvane::tapora::CTaporaApp app;
  EXPECT_TRUE(app.highResolutionAware());
  EXPECT_EQ(app.InitInstance(), FALSE);

  EXPECT_EQ(caption, QStringLiteral("RFID Demo"));
  EXPECT_EQ(greeting, Text(corvane::tapora::kGreeting));
  EXPECT_TRUE(tapped);
  EXPECT_EQ(Spy().inits, 1);
  EXPECT_EQ(Spy().exits, 1);
  EXPECT_EQ(Spy().exits_during_command, 0);
  EXPECT_EQ(Spy().commands_while_closed, 0);
  EXPECT_EQ(Spy().field_offs, 1) << "the scan ran to its end before the library closed";
  EXPECT_EQ(app.mainWindow(), nullptr);
}

TEST_F(TaporaTest, ProgramThatNeverScannedDoesNotTouchTheLibrary) {
  QTimer::singleShot(0, [] {
    if (QWidget* window = QApplication::activeModalWidget()) window->close();
  });
  corvane::tapora::CTaporaApp app;
  EXPECT_EQ(app.InitInstance(), FALSE);
  EXPECT_EQ(Spy().inits, 0);
  EXPECT_EQ(Spy().exits, 0);
}

}  // namespace
}  // namespace corvane::test
