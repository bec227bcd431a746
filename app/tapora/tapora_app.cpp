#include "app/tapora/tapora_app.h"

#include <cstdio>

#include "app/tapora/command_line.h"
#include "app/tapora/main_dialog.h"
#include "app/tapora/tapora_templates.h"
#include "dialogs/app.h"

namespace corvane::tapora {

CTaporaApp::CTaporaApp() {
  // The dialogs scale themselves from their dialog units on dense screens.
  SetHighResolutionAware(true);
}

BOOL CTaporaApp::InitInstance() {
  if (argc_ != nullptr && *argc_ > 1) {
    std::fprintf(stderr, "Tapora: unknown argument %s (Tapora --help tells what it takes)\n", argv_[1]);
    exit_status_ = kExitUsage;
    return FALSE;
  }
  corvane::dialogs::SHInitExtraControls();
  RegisterTaporaTemplates();
  RegisterTaporaResources();

  CTaporaDlg dialog;
  dialog.SetPortLabel(port_label_);
  SetMainWindow(&dialog);
  (void)dialog.DoModal();
  // The dialog has ended; a scan still running is waited for, then the
  // library is closed, before the dialog itself goes.
  dialog.CloseLibrary();
  SetMainWindow(nullptr);
  return FALSE;
}

}  // namespace corvane::tapora
