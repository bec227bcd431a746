#include "settings_dialog.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cstring>

#include "dialogs/data_exchange.h"
#include "resource_ids.h"

namespace tapora {

using namespace dialogs;

CSettngsDialog::CSettngsDialog(CWnd* parent) : CDialog(IDD_SETTINGS, parent) {
  MapCommand<CSettngsDialog>(IDOK, &CSettngsDialog::OnOK);
}

void CSettngsDialog::FillFrom(const ScanSettings& settings) {
  m_scanSeconds = settings.maxScanTimeMs / 1000;
  m_rawDisplay = settings.displayRawData;
  m_assumeRev2 = settings.assumeRev2;
  m_samChoice = settings.samSelection;
  const size_t length = strnlen(settings.calypsoAid, sizeof settings.calypsoAid);
  m_applicationName = QString::fromLocal8Bit(settings.calypsoAid, static_cast<qsizetype>(length)).toStdU16String();
}

ScanSettings CSettngsDialog::ApplyTo(const ScanSettings& settings) const {
  ScanSettings result = settings;
  result.maxScanTimeMs = m_scanSeconds * 1000;
  result.displayRawData = m_rawDisplay;
  result.assumeRev2 = m_assumeRev2;
  result.samSelection = m_samChoice;

  // Narrowed to the locale's 8-bit text and cut to the 15 bytes that fit
  // beside the NUL, never in the middle of a multi-byte character.
  QByteArray narrow = QString::fromStdU16String(m_applicationName).toLocal8Bit();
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
  DDX_Text(dx, IDC_SCAN_DURATION, m_scanSeconds);
  DDV_MinMaxUInt(dx, m_scanSeconds, 1, 10);
  DDX_Check(dx, IDC_RAW_DISPLAY, m_rawDisplay);
  DDX_Check(dx, IDC_ASSUME_REV2, m_assumeRev2);
  DDX_Radio(dx, IDC_SAM_NONE, m_samChoice);
  DDX_CBString(dx, IDC_APPLICATION, m_applicationName);
  DDV_MaxChars(dx, m_applicationName, 8);
}

}  // namespace tapora
