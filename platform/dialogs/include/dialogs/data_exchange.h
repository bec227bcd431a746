// Control data exchange and validation. DoDataExchange lists, control by
// control, which field goes into which control; the same list runs in both
// directions. Taking values back stops at the first failing control: the
// standard message is shown once and the focus goes back to that control.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

#include "dialogs/controls.h"

namespace corvane::dialogs {

class CDialog;

class CDataExchange {
 public:
  CDataExchange(CDialog* dialog, bool saveAndValidate) : dialog_(dialog), save_and_validate_(saveAndValidate) {}

  // true: from the controls into the fields, with checks.
  bool saveAndValidate() const { return save_and_validate_; }
  CDialog* dialog() const { return dialog_; }

  // The control of id, remembered as the one a following check refers to.
  QWidget* PrepareCtrl(int id);
  QWidget* PrepareEditCtrl(int id);
  QWidget* lastControl() const { return last_control_; }
  bool lastControlIsEdit() const { return last_is_edit_; }

  // Ends the exchange: focus back on the last control, UpdateData returns FALSE.
  [[noreturn]] void Fail();

 private:
  CDialog* dialog_;
  bool save_and_validate_;
  QWidget* last_control_ = nullptr;
  bool last_is_edit_ = false;
};

// Thrown by Fail and caught by UpdateData.
struct DataExchangeFailure {};

// Binds a control object to the control of id (once; later calls keep it).
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

// Edit (or any control with text) and a field.
void DDX_Text(CDataExchange* dx, int id, QString& value);
void DDX_Text(CDataExchange* dx, int id, std::u16string& value);
void DDX_Text(CDataExchange* dx, int id, uint32_t& value);  // "Please enter a positive integer."
void DDX_Text(CDataExchange* dx, int id, int32_t& value);   // "Please enter an integer."

// Check box: 0 unchecked, 1 checked, 2 indeterminate.
void DDX_Check(CDataExchange* dx, int id, int& value);
// Radio group that starts at id: the index of the checked button, -1 none.
void DDX_Radio(CDataExchange* dx, int id, int& value);

// Combo box and its text. Filling selects the first item that begins with
// the text, ignoring case, or else puts the text itself in the edit field.
void DDX_CBString(CDataExchange* dx, int id, QString& value);
void DDX_CBString(CDataExchange* dx, int id, std::u16string& value);
// Combo box and the index of its selection (-1 none).
void DDX_CBIndex(CDataExchange* dx, int id, int& index);

// Checks of the value just exchanged; they run only when taking values back.
void DDV_MinMaxUInt(CDataExchange* dx, uint32_t value, uint32_t minimum, uint32_t maximum);
void DDV_MinMaxInt(CDataExchange* dx, int32_t value, int32_t minimum, int32_t maximum);
// When filling an edit, also keeps the user from typing more than count.
void DDV_MaxChars(CDataExchange* dx, const QString& value, int count);
void DDV_MaxChars(CDataExchange* dx, const std::u16string& value, int count);

}  // namespace corvane::dialogs
