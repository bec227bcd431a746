#include "dialogs/sound.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMetaObject>
#include <QPointer>
#include <QSoundEffect>
#include <QThread>
#include <QUrl>
#include <mutex>

namespace dialogs {

namespace {

std::mutex g_playerMutex;

SoundPlayer& Player() {
  static SoundPlayer player;
  return player;
}

// The sound now playing; owned by the application object, so it goes with
// the toolkit at the end.
QPointer<QSoundEffect>& Current() {
  static QPointer<QSoundEffect> current;
  return current;
}

void StartOnUiThread(const QString& path) {
  if (Current() != nullptr) {
    Current()->stop();
    Current()->deleteLater();
  }
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull()) return;
  auto* effect = new QSoundEffect(device, QCoreApplication::instance());
  effect->setSource(QUrl::fromLocalFile(path));
  effect->play();  // plays as soon as the file has loaded; a bad file stays silent
  Current() = effect;
}

bool PlayWithToolkit(const QString& path) {
  if (QCoreApplication::instance() == nullptr) return false;
  if (!QFileInfo(path).isFile()) return false;
  if (QMediaDevices::defaultAudioOutput().isNull()) return false;
  QCoreApplication* app = QCoreApplication::instance();
  if (QThread::currentThread() == app->thread()) {
    StartOnUiThread(path);
  } else {
    QMetaObject::invokeMethod(app, [path] { StartOnUiThread(path); }, Qt::QueuedConnection);
  }
  return true;
}

}  // namespace

bool PlaySoundFile(QStringView path) {
  SoundPlayer player;
  {
    std::lock_guard lock(g_playerMutex);
    player = Player();
  }
  const QString file = path.toString();
  return player ? player(file) : PlayWithToolkit(file);
}

SoundPlayer SetSoundPlayer(SoundPlayer player) {
  std::lock_guard lock(g_playerMutex);
  SoundPlayer previous = std::move(Player());
  Player() = std::move(player);
  return previous;
}

}  // namespace dialogs
