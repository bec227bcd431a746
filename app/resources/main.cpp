// Writes the demo window's pictures and its card-read sound into one folder.
// Usage: tapora_resource_gen OUTPUT_DIR
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/resources/beep.h"
#include "app/resources/pictures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  // Text needs a font database, which needs a GUI application; the
  // offscreen platform gives one without a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The platform wants a private runtime folder, which a build host often
  // lacks; one of our own keeps the build from printing a warning for it.
  std::unique_ptr<QTemporaryDir> runtime;
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    runtime = std::make_unique<QTemporaryDir>();
    if (runtime->isValid()) qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime->path()));
  }
  QGuiApplication app(argc, argv);

  const QDir out(QString::fromLocal8Bit(argv[1]));
  if (!out.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "cannot create %s\n", argv[1]);
    return 1;
  }

  using namespace corvane::tapora::resources;
  const struct {
    const char* name;
    QImage image;
  } pictures[] = {
      {"bitmap130.png", drawBanner()},   {"bitmap131.png", drawSettingsIcon()}, {"bitmap132.png", drawReaderIcon()},
      {"bitmap133.png", drawBusyIcon()}, {"icon128_32.png", drawAppIcon(32)},   {"icon128_16.png", drawAppIcon(16)},
  };
  for (const auto& picture : pictures) {
    const QString path = out.filePath(QString::fromLatin1(picture.name));
    if (!picture.image.save(path, "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
      return 1;
    }
  }

  const std::string wav = out.filePath(QStringLiteral("RFIDDetect.wav")).toStdString();
  if (!writeWav(wav, makeBeep(), kBeepSampleRate)) {
    std::fprintf(stderr, "cannot write %s\n", wav.c_str());
    return 1;
  }
  return EXIT_SUCCESS;
}
