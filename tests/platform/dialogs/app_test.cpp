// The application's start-up routine, and sound by file name.
#include <QAudioDevice>
#include <QFile>
#include <QMediaDevices>
#include <QTemporaryDir>
#include <QTimer>
#include <thread>

#include "dialog_support.h"
#include "dialogs/app.h"
#include "dialogs/sound.h"

namespace dialogs::dialog_test {
namespace {

class DialogProgram : public CWinApp {
 public:
  explicit DialogProgram(BOOL keepRunning) : keepRunning_(keepRunning) {}
  std::vector<std::string> calls;
  intptr_t dialogResult = 0;

  BOOL InitInstance() override {
    calls.push_back("init");
    if (keepRunning_) {
      QTimer::singleShot(0, [] { QCoreApplication::quit(); });
      return TRUE;
    }
    SettingsLikeDialog dialog;
    SetMainWindow(&dialog);
    QTimer::singleShot(0, [&] { dialog.EndDialog(IDCANCEL); });
    dialogResult = dialog.DoModal();
    calls.push_back("dialog ended");
    SetMainWindow(nullptr);
    return FALSE;
  }
  int ExitInstance() override {
    calls.push_back("exit");
    return 7;
  }

 private:
  BOOL keepRunning_;
};

TEST(DialogApplication, TheStartUpRoutineRunsTheWholeDialogProgramThenTheEnd) {
  DialogProgram program(FALSE);
  int argc = 1;
  char name[] = "dialogs_test";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(SHInitExtraControls(), TRUE);
  EXPECT_EQ(RunApplication(program, argc, argv), 7);
  EXPECT_EQ(program.calls, (std::vector<std::string>{"init", "dialog ended", "exit"}));
  EXPECT_EQ(program.dialogResult, IDCANCEL);
}

TEST(DialogApplication, AStartUpThatGoesOnRunsTheMessageLoopFirst) {
  DialogProgram program(TRUE);
  int argc = 1;
  char name[] = "dialogs_test";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(RunApplication(program, argc, argv), 7);
  EXPECT_EQ(program.calls, (std::vector<std::string>{"init", "exit"}));
}

TEST(DialogApplication, TheCoreKeepsTheMainWindowAndTheResolutionDeclaration) {
  CWinApp app;
  EXPECT_EQ(app.mainWindow(), nullptr);
  EXPECT_FALSE(app.highResolutionAware());
  CWnd window;
  app.SetMainWindow(&window);
  app.SetHighResolutionAware(true);
  EXPECT_EQ(app.mainWindow(), &window);
  EXPECT_TRUE(app.highResolutionAware());
  EXPECT_EQ(app.InitInstance(), TRUE);
  EXPECT_EQ(app.ExitInstance(), 0);
}

// A short, valid sound: 8 kHz mono 16-bit, 0.05 s of a square wave.
QByteArray SmallWave() {
  const int samples = 400;
  QByteArray data;
  auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) data.append(static_cast<char>((v >> (8 * i)) & 0xFF)); };
  auto put16 = [&](uint16_t v) { data.append(static_cast<char>(v & 0xFF)); data.append(static_cast<char>(v >> 8)); };
  data.append("RIFF");
  put32(36 + samples * 2);
  data.append("WAVEfmt ");
  put32(16);
  put16(1);
  put16(1);
  put32(8000);
  put32(16000);
  put16(2);
  put16(16);
  data.append("data");
  put32(samples * 2);
  for (int i = 0; i < samples; ++i) put16(static_cast<uint16_t>((i / 8) % 2 != 0 ? 8000 : -8000));
  return data;
}

TEST(DialogSound, RequestsGoToTheInstalledPlayer) {
  std::vector<QString> asked;
  SoundPlayer previous = SetSoundPlayer([&](const QString& path) {
    asked.push_back(path);
    return true;
  });
  EXPECT_TRUE(PlaySoundFile(u"/program/RFIDDetect.wav"));
  SetSoundPlayer(previous);
  EXPECT_EQ(asked, std::vector<QString>{QStringLiteral("/program/RFIDDetect.wav")});
}

TEST(DialogSound, TheRealPlayerIsSilentWithoutAFileAndNeverWaits) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  EXPECT_FALSE(PlaySoundFile(dir.filePath(QStringLiteral("missing.wav"))));
  EXPECT_FALSE(PlaySoundFile(dir.path())) << "a folder is no sound";

  const QString wave = dir.filePath(QStringLiteral("RFIDDetect.wav"));
  QFile file(wave);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(SmallWave());
  file.close();
  const bool device = !QMediaDevices::defaultAudioOutput().isNull();
  EXPECT_EQ(PlaySoundFile(wave), device);
  EXPECT_EQ(PlaySoundFile(wave), device) << "a second request replaces the first";
  bool fromThread = !device;
  std::thread other([&] { fromThread = PlaySoundFile(wave); });
  other.join();
  EXPECT_EQ(fromThread, device);
  QCoreApplication::processEvents();
}

}  // namespace
}  // namespace dialogs::dialog_test
