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
#include <QtGlobal>
#include <atomic>
#include <cstdio>
#include <mutex>

namespace corvane::dialogs {

namespace {

std::mutex g_playerMutex;

// The toolkit's audio backend complains through the toolkit's messages,
// from its own threads too, and may again at later requests while it has no
// output (no sound server, say). A missing sound is allowed, so whatever it
// says becomes at most one line of ours for the whole run; other messages
// pass untouched.
struct AudioMessages {
  std::mutex mutex;
  std::atomic<QtMessageHandler> next{nullptr};
  QString first_complaint;  // what the backend said first, if anything
  bool output_checked = false;
  bool line_written = false;
};

// Never destroyed: the backend may still speak while the program's statics go.
AudioMessages& Audio() {
  static auto* audio = new AudioMessages;
  return *audio;
}

bool FromAudioBackend(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // Debug output asked for by logging rules is the asker's business.
  if (type != QtWarningMsg && type != QtCriticalMsg) return false;
  const char* category = context.category != nullptr ? context.category : "";
  return qstrncmp(category, "qt.multimedia", 13) == 0 || message.startsWith(QLatin1String("PulseAudioService:"));
}

void PassOn(QtMessageHandler next, QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (next != nullptr) {
    next(type, context, message);
  } else {
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
  }
}

// Writes the one line, unless it has been written. Called with the lock held.
void WriteSoundLineLocked(AudioMessages& audio, QLatin1String what, const QString& why) {
  if (audio.line_written) return;
  audio.line_written = true;
  QString line = QCoreApplication::applicationName();
  if (!line.isEmpty()) line += QLatin1String(": ");
  line += what + QLatin1String(" (") + why + QLatin1String("); sounds are skipped");
  const QMessageLogContext context;
  PassOn(audio.next, QtWarningMsg, context, line);
}

void FilterAudioMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  AudioMessages& audio = Audio();
  if (!FromAudioBackend(type, context, message)) {
    PassOn(audio.next, type, context, message);
    return;
  }
  std::lock_guard lock(audio.mutex);
  if (audio.first_complaint.isEmpty()) audio.first_complaint = message;
  // While the output is looked for, the check words the line itself.
  if (audio.output_checked) WriteSoundLineLocked(audio, QLatin1String("sound output failed"), message);
}

// Whether the toolkit has a sound output; asked once, with the backend's
// complaints gathered meanwhile. Without one, says so in one line.
bool HaveSoundOutput() {
  static std::once_flag checked;
  static std::atomic<bool> available{false};
  std::call_once(checked, [] {
    AudioMessages& audio = Audio();
    audio.next = qInstallMessageHandler(&FilterAudioMessages);
    const bool found = !QMediaDevices::defaultAudioOutput().isNull();
    available = found;
    std::lock_guard lock(audio.mutex);
    audio.output_checked = true;
    if (!found) {
      WriteSoundLineLocked(audio, QLatin1String("no sound output"),
                           audio.first_complaint.isEmpty() ? QStringLiteral("no audio device") : audio.first_complaint);
    }
  });
  return available;
}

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
  if (!HaveSoundOutput()) return;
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
  if (!HaveSoundOutput()) return false;
  QCoreApplication* app = QCoreApplication::instance();
  if (QThread::currentThread() == app->thread()) {
    StartOnUiThread(path);
  } else {
    QMetaObject::invokeMethod(
        app, [path] { StartOnUiThread(path); }, Qt::QueuedConnection);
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

}  // namespace corvane::dialogs
