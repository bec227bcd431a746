// The Settings dialog: its own copy of the five scan settings, in the units
// the user edits them in. The main dialog fills the fields before DoModal and
// copies them back when it ends with OK.
#pragma once

#include <cstdint>
#include <string>

#include "dialogs/dialog.h"
#include "scan/scan_settings.h"

namespace corvane::tapora {

class CSettngsDialog : public corvane::dialogs::CDialog {
 public:
  explicit CSettngsDialog(corvane::dialogs::CWnd* parent = nullptr);

  // The fields filled from the settings when the dialog opens.
  void FillFrom(const scan::ScanSettings& settings);
  // The settings with the dialog's values written over them.
  scan::ScanSettings ApplyTo(const scan::ScanSettings& settings) const;

  uint32_t scan_seconds_ = 0;
  int raw_display_ = 0;
  int assume_rev2_ = 0;
  int sam_choice_ = 0;
  std::u16string application_name_;

 protected:
  void DoDataExchange(corvane::dialogs::CDataExchange* dataExchange) override;
};

}  // namespace corvane::tapora
