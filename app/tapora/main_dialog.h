// The main dialog "RFID Demo": the report box, the ISO 15693 check box and
// the settings, reader and busy icons. It starts scans on a tap of the reader
// icon or a press of the scan trigger and shows each scan's result message.
#pragma once

#include <QIcon>
#include <QString>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "app/tapora/trigger.h"
#include "dialogs/controls.h"
#include "dialogs/dialog.h"
#include "scan/scan_session.h"

namespace corvane::tapora {

inline constexpr char16_t kGreeting[] =
    u"\r\n To scan, place card near reader.\r\n\r\n Then press Scan trigger\r\n\r\n or tap RFID icon below.";

class CTaporaDlg : public corvane::dialogs::CDialog, public scan::ScanView {
 public:
  // The sound and the CardData folder are looked for beside the program.
  explicit CTaporaDlg(corvane::dialogs::CWnd* parent = nullptr);
  // The same with another folder in place of the program's (ends in '/').
  CTaporaDlg(std::u16string applicationDirectory, corvane::dialogs::CWnd* parent);
  ~CTaporaDlg() override;

  // Closes the reader library when a scan opened it, after the running scan
  // thread (if any) has ended. Once per opening; later calls do nothing.
  void CloseLibrary();

  // The name of the reader's port in what standard error says when the
  // library does not open (SER1, or what --port named).
  void SetPortLabel(std::string label) { port_label_ = std::move(label); }
  const std::string& portLabel() const { return port_label_; }

  const std::u16string& applicationDirectory() const { return application_directory_; }
  const std::u16string& soundPath() const { return sound_path_; }
  // Null before the window is made.
  scan::ScanSession* session() const { return session_.get(); }
  const TriggerApi& trigger() const { return trigger_; }

  // ScanView
  void ShowReport(std::u16string_view text) override;
  void ShowBusy(bool busy) override;
  bool Iso15693Requested() override;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(corvane::dialogs::CDataExchange* dataExchange) override;

 private:
  void StartScan();
  // Why the library did not open, on standard error: the window shows only
  // the demo's own line.
  void ReportOpenFailure(int32_t result) const;
  void OnReaderIcon();
  void OnSettingsIcon();
  LRESULT OnCardRead(WPARAM wParam, LPARAM lParam);
  LRESULT OnNoCard(WPARAM wParam, LPARAM lParam);
  LRESULT OnScanFailed(WPARAM wParam, LPARAM lParam);
  LRESULT OnIso15693Off(WPARAM wParam, LPARAM lParam);
  LRESULT OnIso15693NotFound(WPARAM wParam, LPARAM lParam);
  LRESULT OnIso15693SelectFailed(WPARAM wParam, LPARAM lParam);
  LRESULT OnTrigger(WPARAM wParam, LPARAM lParam);
  void ShowResult(UINT message, WPARAM wParam, LPARAM lParam);

  QIcon icon_;
  std::u16string application_directory_;
  std::u16string sound_path_;
  std::string port_label_ = "SER1";
  corvane::dialogs::CStatic banner_;
  corvane::dialogs::CEdit report_;
  corvane::dialogs::CStatic reader_icon_;
  corvane::dialogs::CStatic busy_icon_;
  corvane::dialogs::CButton scan_iso15693_;
  std::unique_ptr<scan::ScanSession> session_;
  TriggerApi trigger_;
};

// The folder of the program file, ending in its separator; the whole path
// when it has none.
std::u16string ProgramDirectory();
// The same for a program path in the platform's wide text.
std::u16string DirectoryOf(std::wstring_view programPath);

}  // namespace corvane::tapora
