// The Settings dialog: its own copy of the five scan settings, in the units
// the user edits them in. The main dialog fills the fields before DoModal and
// copies them back when it ends with OK.
#pragma once

#include <cstdint>
#include <string>

#include "dialogs/dialog.h"
#include "scan/scan_settings.h"

namespace tapora {

class CSettngsDialog : public dialogs::CDialog {
 public:
  explicit CSettngsDialog(dialogs::CWnd* parent = nullptr);

  // The fields filled from the settings when the dialog opens.
  void FillFrom(const ScanSettings& settings);
  // The settings with the dialog's values written over them.
  ScanSettings ApplyTo(const ScanSettings& settings) const;

  uint32_t scan_seconds_ = 0;
  int raw_display_ = 0;
  int assume_rev2_ = 0;
  int sam_choice_ = 0;
  std::u16string application_name_;

 protected:
  void DoDataExchange(dialogs::CDataExchange* dataExchange) override;
};

}  // namespace tapora
