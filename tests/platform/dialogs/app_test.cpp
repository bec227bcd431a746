// The application's start-up routine, and sound by file name.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <QAudioDevice>
#include <QFile>
#include <QMediaDevices>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <thread>

#include "dialogs/app.h"
#include "dialogs/sound.h"
#include "tests/platform/dialogs/dialog_support.h"
#include "util/temp_dir.h"

namespace corvane::dialogs {
namespace {

class DialogProgram : public CWinApp {
 public:
  explicit DialogProgram(BOOL keepRunning) : keep_running_(keepRunning) {}
  std::vector<std::string> calls;
  intptr_t dialogResult = 0;

  BOOL InitInstance() override {
    calls.push_back("init");
    if (keep_running_) {
      QTimer::singleShot(0, [] { QCoreApplication::quit(); });
      return TRUE;
    }
    SettingsLikeDialog dialog;
    SetMainWindow(&dialog);
    QTimer::singleShot(0, [&] { dialog.EndDialog(dialogs::IDCANCEL); });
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
  // Chooses the path through InitInstance: TRUE goes on to the message loop, FALSE runs the dialog
  // and is done.
  BOOL keep_running_;
};

TEST(DialogApplication, TheStartUpRoutineRunsTheWholeDialogProgramThenTheEnd) {
  DialogProgram program(FALSE);
  int argc = 1;
  char name[] = "dialogs_test";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(dialogs::SHInitExtraControls(), TRUE);
  EXPECT_EQ(dialogs::RunApplication(program, argc, argv), 7);
  EXPECT_EQ(program.calls, (std::vector<std::string>{"init", "dialog ended", "exit"}));
  EXPECT_EQ(program.dialogResult, dialogs::IDCANCEL);
}

TEST(DialogApplication, AStartUpThatGoesOnRunsTheMessageLoopFirst) {
  DialogProgram program(TRUE);
  int argc = 1;
  char name[] = "dialogs_test";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(dialogs::RunApplication(program, argc, argv), 7);
  EXPECT_EQ(program.calls, (std::vector<std::string>{"init", "exit"}));
}

TEST(DialogApplication, TheCoreKeepsTheMainWindowAndTheResolutionDeclaration) {
  CWinApp app;
  EXPECT_EQ(app.mainWindow(), nullptr);
  EXPECT_FALSE(app.highResolutionAware());
  dialogs::CWnd window;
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
  // clang-format off
  auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) data.append(static_cast<char>((v >> (8 * i)) & 0xFF)); };
  auto put16 = [&](uint16_t v) { data.append(static_cast<char>(v & 0xFF)); data.append(static_cast<char>(v >> 8)); };
  // clang-format on
  data.append("RIFF");
  // The size counts what follows this field: 36 bytes of headers and 400 * 2 = 800 of samples, 836
  // in all.
  put32(36 + samples * 2);
  data.append("WAVEfmt ");
  // The format block has 16 bytes: PCM, one channel, 8000 samples a second, 16000 bytes a second
  // (8000 * 2), 2 bytes a sample frame and 16 bits a sample.
  put32(16);
  put16(1);
  put16(1);
  put32(8000);
  put32(16000);
  put16(2);
  put16(16);
  data.append("data");
  put32(samples * 2);
  // The sign changes every 8 samples, so a full wave takes 16: 8000 / 16 = 500 Hz.
  for (int i = 0; i < samples; ++i) put16(static_cast<uint16_t>((i / 8) % 2 != 0 ? 8000 : -8000));
  return data;
}

TEST(DialogSound, RequestsGoToTheInstalledPlayer) {
  std::vector<QString> asked;
  dialogs::SoundPlayer previous = dialogs::SetSoundPlayer([&](const QString& path) {
    asked.push_back(path);
    return true;
  });
  EXPECT_TRUE(dialogs::PlaySoundFile(u"/program/RFIDDetect.wav"));
  dialogs::SetSoundPlayer(previous);
  EXPECT_EQ(asked, std::vector<QString>{QStringLiteral("/program/RFIDDetect.wav")});
}

TEST(DialogSound, TheRealPlayerIsSilentWithoutAFileAndNeverWaits) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  EXPECT_FALSE(dialogs::PlaySoundFile(dir.filePath(QStringLiteral("missing.wav"))));
  EXPECT_FALSE(dialogs::PlaySoundFile(dir.path())) << "a folder is no sound";

  const QString wave = dir.filePath(QStringLiteral("RFIDDetect.wav"));
  QFile file(wave);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(SmallWave());
  file.close();
  const bool device = !QMediaDevices::defaultAudioOutput().isNull();
  EXPECT_EQ(dialogs::PlaySoundFile(wave), device);
  EXPECT_EQ(dialogs::PlaySoundFile(wave), device) << "a second request replaces the first";
  bool fromThread = !device;
  std::thread other([&] { fromThread = dialogs::PlaySoundFile(wave); });
  other.join();
  EXPECT_EQ(fromThread, device);
  QCoreApplication::processEvents();
}

// Where the audio backend looks for its sound server, and finds none.
struct NoServerCase {
  const char* name;
  bool socket_left_behind;  // a server's socket file with nobody listening
};
// Makes GoogleTest show the case by its name.
void PrintTo(const NoServerCase& c, std::ostream* os) { *os << c.name; }

class SoundWithoutServer : public ::testing::TestWithParam<NoServerCase> {};

// Wraps text in single quotes for the shell. A quote inside closes the string, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Blank lines are dropped, and a file that cannot be opened gives an empty list.
std::vector<std::string> LinesOf(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// A run without a sound server plays nothing and says so in one line, once,
// however many sounds it asks for and from whichever thread; the audio
// backend's own warnings do not reach the terminal, and other warnings do.
TEST_P(SoundWithoutServer, IsSkippedWithOneLineOnce) {
  corvane::util::TempDir dir("dialogs-sound");
  ASSERT_TRUE(dir.ok()) << dir.error().message();
  const std::filesystem::path wave = dir.path() / "RFIDDetect.wav";
  {
    std::ofstream out(wave, std::ios::binary);
    const QByteArray bytes = SmallWave();
    out.write(bytes.constData(), bytes.size());
  }
  const std::filesystem::path server = dir.path() / "native";
  if (GetParam().socket_left_behind) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(server.string().size(), sizeof(address.sun_path));
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", server.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);  // the file stays, nobody listens
  }
  const std::filesystem::path out = dir.path() / "out";
  const std::filesystem::path err = dir.path() / "err";
  // Its own runtime folder, so that the toolkit has nothing else to say.
  const std::string command = "env XDG_RUNTIME_DIR=" + Quoted(dir.path().string()) +
                              " PULSE_SERVER=" + Quoted("unix:" + server.string()) + " ASAN_OPTIONS=detect_leaks=0 " +
                              Quoted(DIALOGS_SOUND_PROBE) + " " + Quoted(wave.string()) + " >" + Quoted(out.string()) +
                              " 2>" + Quoted(err.string());
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  EXPECT_EQ(LinesOf(out), std::vector<std::string>{"0 0 0 0"}) << "no request starts playback";
  const std::vector<std::string> lines = LinesOf(err);
  std::ostringstream all;
  for (const auto& line : lines) all << line << "\n";
  ASSERT_EQ(lines.size(), 2u) << all.str();
  EXPECT_EQ(lines[0].rfind("dialogs_sound_probe: no sound output (", 0), 0u) << all.str();
  EXPECT_NE(lines[0].find("); sounds are skipped"), std::string::npos) << all.str();
  EXPECT_EQ(lines[1], "a warning of the program's own");
}

INSTANTIATE_TEST_SUITE_P(Servers, SoundWithoutServer,
                         ::testing::Values(NoServerCase{"NoSocket", false}, NoServerCase{"NobodyListens", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::dialogs
