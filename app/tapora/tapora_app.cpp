#include "tapora_app.h"

#include "dialogs/app.h"
#include "main_dialog.h"
#include "templates.h"

namespace tapora {

CTaporaApp::CTaporaApp() {
  // The dialogs scale themselves from their dialog units on dense screens.
  SetHighResolutionAware(true);
}

BOOL CTaporaApp::InitInstance() {
  dialogs::SHInitExtraControls();
  RegisterTaporaTemplates();
  RegisterTaporaResources();

  CTaporaDlg dialog;
  SetMainWindow(&dialog);
  (void)dialog.DoModal();
  // The dialog has ended; a scan still running is waited for, then the
  // library is closed, before the dialog itself goes.
  dialog.CloseLibrary();
  SetMainWindow(nullptr);
  return FALSE;
}

}  // namespace tapora
