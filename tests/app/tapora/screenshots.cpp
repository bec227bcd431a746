// Renders Tapora's dialogs from the real widgets into PNG files: the main
// dialog at start, after reading the simulator's default card, and the
// Settings dialog as it first opens.
// Usage: tapora_screenshots OUTPUT_DIR (corvane-sim is started here).
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/tapora/main_dialog.h"
#include "app/tapora/resource_ids.h"
#include "app/tapora/settings_dialog.h"
#include "app/tapora/tapora_templates.h"
#include "dialogs/sound.h"
#include "scan/scan_settings.h"
#include "testing/sim_process.h"
#include "tests/app/tapora/tapora_fixture.h"
#include "tests/scan/e2e/scenarios.h"

namespace {

bool Save(QWidget* widget, const QDir& out, const char* name) {
  const QString path = out.filePath(QString::fromLatin1(name));
  if (!widget->grab().save(path, "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // An option in place of the folder (a test runner listing tests, say)
  // would otherwise become a folder of that name.
  if (argc != 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QDir out(QString::fromLocal8Bit(argv[1]));
  if (!out.mkpath(QStringLiteral("."))) return 1;

  corvane::test::SimProcess sim("");
  if (!sim.ok()) {
    std::fprintf(stderr, "corvane-sim did not start: %s\n", sim.log().c_str());
    return 1;
  }
  setenv("CORVANE_DEVICES", sim.devices().c_str(), 1);
  corvane::dialogs::SetSoundPlayer([](const QString&) { return true; });
  corvane::tapora::RegisterTaporaTemplates();
  corvane::tapora::RegisterTaporaResources();

  bool ok = true;
  {
    // A folder without card text files, so the generated report shows.
    auto dialog = std::make_unique<corvane::tapora::CTaporaDlg>(u"/nonexistent/", nullptr);
    if (dialog->Create() == FALSE) return 1;
    QWidget* window = dialog->dialogWidget();
    ok = Save(window, out, "tapora-start.png") && ok;

    corvane::test::Tap(corvane::test::ControlOf(window, corvane::tapora::IDC_READER_ICON));
    if (!QTest::qWaitFor([&] { return dialog->session() != nullptr && !dialog->session()->busy(); }, 30000)) {
      std::fprintf(stderr, "the scan did not end\n");
      return 1;
    }
    ok = Save(window, out, "tapora-card.png") && ok;

    corvane::tapora::CSettngsDialog settings(dialog.get());
    settings.FillFrom(corvane::scan::CurrentScanSettings());
    if (settings.Create() == FALSE) return 1;
    ok = Save(settings.dialogWidget(), out, "tapora-settings.png") && ok;
    settings.DestroyWindow();

    dialog->DestroyWindow();
    dialog->CloseLibrary();
  }
  return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
