#include "dialogs/app.h"

#include <QApplication>
#include <memory>

namespace corvane::dialogs {

int RunApplication(CWinApp& app, int& argc, char** argv) {
  std::unique_ptr<QApplication> toolkit;
  if (QApplication::instance() == nullptr) {
    // A program that scales itself gets the screen's exact factor; any other
    // is magnified in whole steps, as the shell of the hand-held does.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(app.highResolutionAware()
                                                             ? Qt::HighDpiScaleFactorRoundingPolicy::PassThrough
                                                             : Qt::HighDpiScaleFactorRoundingPolicy::Round);
    toolkit = std::make_unique<QApplication>(argc, argv);
  }
  if (app.InitInstance() != FALSE) QApplication::exec();
  return app.ExitInstance();
}

BOOL SHInitExtraControls() { return TRUE; }

}  // namespace corvane::dialogs
