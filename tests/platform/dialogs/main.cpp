// Runs the tests inside one application object, as the widgets need; the
// main of the dialog framework's tests and of Tapora's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef CORVANE_TEST_SCALE_FACTOR
  // A program built to see its windows on a denser screen (1.5: 144 DPI).
  qputenv("QT_SCALE_FACTOR", CORVANE_TEST_SCALE_FACTOR);
#endif
  // The platform wants a private runtime folder, which a build host or a
  // CI runner often lacks (the test list is read at build time); one of our
  // own keeps it from printing a warning for it.
  std::unique_ptr<QTemporaryDir> runtime;
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    runtime = std::make_unique<QTemporaryDir>();
    if (runtime->isValid()) qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime->path()));
  }
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
