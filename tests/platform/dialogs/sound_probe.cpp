// Asks for a sound file to be played three times on the user-interface
// thread and once from another thread, then writes a warning of its own:
// what a program leaves on standard error for its sounds. Standard output
// gets whether each request started playback (1) or not (0).
// Usage: dialogs_sound_probe FILE
#include <QCoreApplication>
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <thread>

#include "dialogs/sound.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  QCoreApplication app(argc, argv);
  const QString file = QString::fromLocal8Bit(argv[1]);
  bool started[4] = {};
  for (int i = 0; i < 3; ++i) {
    started[i] = corvane::dialogs::PlaySoundFile(file);
    QCoreApplication::processEvents();
  }
  std::thread other([&] { started[3] = corvane::dialogs::PlaySoundFile(file); });
  other.join();
  QCoreApplication::processEvents();
  qWarning("a warning of the program's own");
  std::printf("%d %d %d %d\n", started[0], started[1], started[2], started[3]);
  return 0;
}
