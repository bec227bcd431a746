#include "wince/win_app.h"

namespace corvane::wince {

CWinApp::CWinApp() = default;
CWinApp::~CWinApp() = default;
BOOL CWinApp::InitInstance() { return TRUE; }
int CWinApp::ExitInstance() { return 0; }

}  // namespace corvane::wince
