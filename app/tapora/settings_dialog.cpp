#include "app/tapora/settings_dialog.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cstring>

#include "app/tapora/resource_ids.h"
#include "dialogs/data_exchange.h"

namespace corvane::tapora {

using namespace dialogs;

CSettngsDialog::CSettngsDialog(CWnd* parent) : CDialog(IDD_SETTINGS, parent) {
  MapCommand<CSettngsDialog>(IDOK, &CSettngsDialog::OnOK);
}

void CSettngsDialog::FillFrom(const scan::ScanSettings& settings) {
  scan_seconds_ = settings.maxScanTimeMs / 1000;
  // The check boxes' data exchange takes the framework's int.
  raw_display_ = settings.displayRawData ? 1 : 0;
  assume_rev2_ = settings.assumeRev2 ? 1 : 0;
  sam_choice_ = settings.samSelection;
  const size_t length = strnlen(settings.calypsoAid, sizeof settings.calypsoAid);
  application_name_ = QString::fromLocal8Bit(settings.calypsoAid, static_cast<qsizetype>(length)).toStdU16String();
}

scan::ScanSettings CSettngsDialog::ApplyTo(const scan::ScanSettings& settings) const {
  scan::ScanSettings result = settings;
  result.maxScanTimeMs = scan_seconds_ * 1000;
  result.displayRawData = raw_display_ != 0;
  result.assumeRev2 = assume_rev2_ != 0;
  result.samSelection = sam_choice_;

  // Narrowed to the locale's 8-bit text and cut to the 15 bytes that fit
  // beside the NUL, never in the middle of a multi-byte character.
  QByteArray narrow = QString::fromStdU16String(application_name_).toLocal8Bit();
  qsizetype length = std::min<qsizetype>(narrow.size(), sizeof result.calypsoAid - 1);
  if (length < narrow.size()) {
    while (length > 0 && (static_cast<unsigned char>(narrow[length]) & 0xC0) == 0x80) --length;
  }
  std::memset(result.calypsoAid, 0, sizeof result.calypsoAid);
  std::memcpy(result.calypsoAid, narrow.constData(), static_cast<size_t>(length));
  return result;
}

void CSettngsDialog::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, IDC_SCAN_DURATION, scan_seconds_);
  // Limits the result of ApplyTo to 1000 to 10000 ms after a validated exchange.
  DDV_MinMaxUInt(dx, scan_seconds_, 1, 10);
  DDX_Check(dx, IDC_RAW_DISPLAY, raw_display_);
  DDX_Check(dx, IDC_ASSUME_REV2, assume_rev2_);
  DDX_Radio(dx, IDC_SAM_NONE, sam_choice_);
  DDX_CBString(dx, IDC_APPLICATION, application_name_);
  // Eight characters is exactly the length of the names the template offers, such as 1TIC.ICA.
  DDV_MaxChars(dx, application_name_, 8);
}

}  // namespace corvane::tapora
