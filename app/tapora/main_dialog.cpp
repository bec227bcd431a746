#include "app/tapora/main_dialog.h"

#include <QRect>
#include <QSize>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <string>

#include "app/tapora/resource_ids.h"
#include "app/tapora/settings_dialog.h"
#include "dialogs/data_exchange.h"
#include "dialogs/resources.h"
#include "dialogs/sound.h"
#include "scan/scan_settings.h"
#include "scan/text.h"
#include "wce_corvane.h"

namespace corvane::tapora {

using namespace dialogs;

namespace {

// Paths are held to the 260 code units the hand-held's file names allow.
constexpr size_t kPathSize = 260;

std::u16string Bounded(std::u16string text) {
  if (text.size() > kPathSize - 1) text.resize(kPathSize - 1);
  return text;
}

}  // namespace

std::u16string DirectoryOf(std::wstring_view programPath) {
  // wchar_t holds whole code points here; characters past U+FFFF become
  // surrogate pairs rather than losing their high bits.
  std::u16string path =
      QString::fromWCharArray(programPath.data(), static_cast<qsizetype>(programPath.size())).toStdU16String();
  const size_t slash = path.find_last_of(u'/');
  if (slash != std::u16string::npos) path.resize(slash + 1);
  return path;
}

std::u16string ProgramDirectory() {
  wchar_t buffer[kPathSize] = {};
  const DWORD length = GetModuleFileNameW(nullptr, buffer, kPathSize);
  // A path cut to fit is NUL-terminated inside the count.
  return DirectoryOf(std::wstring_view(buffer, std::min<size_t>(length, wcsnlen(buffer, kPathSize))));
}

CTaporaDlg::CTaporaDlg(CWnd* parent) : CTaporaDlg(ProgramDirectory(), parent) {}

CTaporaDlg::CTaporaDlg(std::u16string applicationDirectory, CWnd* parent)
    : CDialog(IDD_TAPORA_DIALOG, parent),
      icon_(LoadIcon(IDR_MAINFRAME)),
      application_directory_(Bounded(std::move(applicationDirectory))),
      sound_path_(Bounded(application_directory_ + u"RFIDDetect.wav")) {
  MapCommand<CTaporaDlg>(IDC_READER_ICON, &CTaporaDlg::OnReaderIcon, STN_CLICKED);
  MapCommand<CTaporaDlg>(IDC_SETTINGS_ICON, &CTaporaDlg::OnSettingsIcon, STN_CLICKED);
  MapMessage<CTaporaDlg>(scan::kMsgCardRead, &CTaporaDlg::OnCardRead);
  MapMessage<CTaporaDlg>(scan::kMsgNoCard, &CTaporaDlg::OnNoCard);
  MapMessage<CTaporaDlg>(scan::kMsgScanFailed, &CTaporaDlg::OnScanFailed);
  MapMessage<CTaporaDlg>(scan::kMsgIso15693Off, &CTaporaDlg::OnIso15693Off);
  MapMessage<CTaporaDlg>(scan::kMsgIso15693NotFound, &CTaporaDlg::OnIso15693NotFound);
  MapMessage<CTaporaDlg>(scan::kMsgIso15693SelectFailed, &CTaporaDlg::OnIso15693SelectFailed);
  MapMessage<CTaporaDlg>(kMsgTrigger, &CTaporaDlg::OnTrigger);
}

CTaporaDlg::~CTaporaDlg() {
  trigger_.Unload();
  // A scan thread still running is waited for before the library goes.
  CloseLibrary();
  session_.reset();
}

void CTaporaDlg::CloseLibrary() {
  if (session_ != nullptr) session_->Close();
}

BOOL CTaporaDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetIcon(icon_, TRUE);
  SetIcon(icon_, FALSE);
  // The template lays the report box over the lower part of the banner's
  // control. The box is painted over the banner, whole with its border, and
  // the banner's picture is fitted into the part of its control above the
  // box, from its top-left corner, so that the box hides none of it.
  if (!controlsInOrder().empty() && report_.widget() != nullptr) {
    banner_.Attach(controlsInOrder().front().data(), IDC_STATIC);
    const QRect banner = banner_.widget()->geometry();
    const QRect report = report_.widget()->geometry();
    report_.BringWindowToTop();
    if (report.intersects(banner) && report.top() > banner.top()) {
      banner_.FitPictureWithin(QSize(banner.width(), report.top() - banner.top()));
    }
  }

  // The session posts its results to this window; a window made again (a
  // second DoModal) gets a session of its own, after the old one has closed.
  if (session_ != nullptr) session_->Close();
  session_ = std::make_unique<scan::ScanSession>(GetSafeHwnd());

  trigger_.Load(GetSafeHwnd(), kMsgTrigger);
  ShowReport(kGreeting);
  // The greeting is what the user reads first; no control takes the focus.
  return FALSE;
}

void CTaporaDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_REPORT, report_);
  DDX_Control(dx, IDC_READER_ICON, reader_icon_);
  DDX_Control(dx, IDC_BUSY_ICON, busy_icon_);
  DDX_Control(dx, IDC_SCAN_ISO15693, scan_iso15693_);
}

void CTaporaDlg::ShowReport(std::u16string_view text) { report_.SetWindowText(text); }

void CTaporaDlg::ShowBusy(bool busy) {
  if (busy) {
    busy_icon_.ShowWindow(SW_SHOW);
    reader_icon_.ShowWindow(SW_HIDE);
  } else {
    reader_icon_.ShowWindow(SW_SHOW);
    busy_icon_.ShowWindow(SW_HIDE);
  }
}

bool CTaporaDlg::Iso15693Requested() { return scan_iso15693_.GetCheck() == BST_CHECKED; }

void CTaporaDlg::StartScan() {
  if (session_ == nullptr) return;
  if (session_->Start(*this) == scan::StartResult::kInitFailed) ReportOpenFailure(session_->initResult());
}

void CTaporaDlg::ReportOpenFailure(int32_t result) const {
  const std::string why =
      result < 0 ? std::string(CV_Get_ErrorText(result)) + " (" + std::to_string(result) + ")"
                 : "the reader's serial number answer had " + std::to_string(result) + " bytes instead of 4";
  std::string text = "Tapora: cannot open the reader on " + port_label_ + ": " + why + "\n";
  // Which device the name led to and what stood in the way.
  char diagnostic[1024];
  if (CV_Get_PortDiagnostic(diagnostic, sizeof diagnostic) > 0) text += std::string("Tapora: ") + diagnostic + "\n";
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

void CTaporaDlg::OnReaderIcon() { StartScan(); }

void CTaporaDlg::OnSettingsIcon() {
  CSettngsDialog settings(this);
  settings.FillFrom(scan::CurrentScanSettings());
  if (settings.DoModal() == IDOK) scan::StoreScanSettings(settings.ApplyTo(scan::CurrentScanSettings()));
}

void CTaporaDlg::ShowResult(UINT message, WPARAM wParam, LPARAM lParam) {
  if (session_ == nullptr) return;
  const std::filesystem::path cardData = std::filesystem::path(application_directory_) / "CardData";
  session_->HandleResult(message, wParam, lParam, *this, cardData);
}

LRESULT CTaporaDlg::OnCardRead(WPARAM wParam, LPARAM lParam) {
  PlaySoundFile(QString::fromStdU16String(sound_path_));
  ShowResult(scan::kMsgCardRead, wParam, lParam);
  return 0;
}

LRESULT CTaporaDlg::OnNoCard(WPARAM wParam, LPARAM lParam) {
  ShowResult(scan::kMsgNoCard, wParam, lParam);
  return 0;
}

LRESULT CTaporaDlg::OnScanFailed(WPARAM wParam, LPARAM lParam) {
  ShowResult(scan::kMsgScanFailed, wParam, lParam);
  return 0;
}

LRESULT CTaporaDlg::OnIso15693Off(WPARAM wParam, LPARAM lParam) {
  ShowResult(scan::kMsgIso15693Off, wParam, lParam);
  return 0;
}

LRESULT CTaporaDlg::OnIso15693NotFound(WPARAM wParam, LPARAM lParam) {
  ShowResult(scan::kMsgIso15693NotFound, wParam, lParam);
  return 0;
}

LRESULT CTaporaDlg::OnIso15693SelectFailed(WPARAM wParam, LPARAM lParam) {
  ShowResult(scan::kMsgIso15693SelectFailed, wParam, lParam);
  return 0;
}

LRESULT CTaporaDlg::OnTrigger(WPARAM, LPARAM) {
  bool pressed = false;
  if (trigger_.QueryPressed(&pressed) && pressed) StartScan();
  return 0;
}

}  // namespace corvane::tapora
