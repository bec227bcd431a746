/*
 * Lets an application that overrides nothing start successfully and exit with 0.
 */
#include "win_app.h"

namespace dialogs {

CWinApp::CWinApp() = default;
CWinApp::~CWinApp() = default;
BOOL CWinApp::InitInstance() { return TRUE; }
int CWinApp::ExitInstance() { return 0; }

}  // namespace dialogs
