#include "dialogs/data_exchange.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <limits>

#include "dialogs/dialog.h"
#include "dialogs/message_box.h"
#include "platform/dialogs/src/widgets.h"

namespace corvane::dialogs {

namespace {

// The framework's standard wording.
const QString kParseUInt = QStringLiteral("Please enter a positive integer.");
const QString kParseInt = QStringLiteral("Please enter an integer.");
const QString kRange = QStringLiteral("Please enter an integer between %1 and %2.");
const QString kMaxChars = QStringLiteral("Please enter no more than %1 characters.");

// The message comes first because Fail throws. As this function does not return, callers can use
// the parsed value after it without an else branch.
[[noreturn]] void Refuse(CDataExchange* dx, const QString& text) {
  AfxMessageBox(dx->dialog()->dialogWidget(), text, MB_ICONEXCLAMATION);
  dx->Fail();
}

// Decimal digits only, around them nothing but spaces; fits in 32 bits.
bool ParseUnsigned(const QString& text, uint32_t& value) {
  const QString digits = text.trimmed();
  if (digits.isEmpty()) return false;
  uint64_t result = 0;
  for (QChar c : digits) {
    if (c < u'0' || c > u'9') return false;
    result = result * 10 + static_cast<uint64_t>(c.unicode() - u'0');
    // Tested after each digit, so the 64-bit product cannot overflow: "4294967295" passes, and
    // "4294967296" is refused at its last digit. The caller's value is untouched on failure.
    if (result > std::numeric_limits<uint32_t>::max()) return false;
  }
  value = static_cast<uint32_t>(result);
  return true;
}

// Takes off one optional sign and leaves the digits to ParseUnsigned.
bool ParseSigned(const QString& text, int32_t& value) {
  QString digits = text.trimmed();
  bool negative = false;
  if (!digits.isEmpty() && (digits.front() == u'-' || digits.front() == u'+')) {
    negative = digits.front() == u'-';
    digits.remove(0, 1);
  }
  uint32_t magnitude = 0;
  // ParseUnsigned trims its input, so without the second test "- 5" would count as -5. The front
  // is read only after a successful parse, when the text cannot be empty.
  if (!ParseUnsigned(digits, magnitude) || digits.front() == u' ') return false;
  // The negative side reaches one further: -2147483648 is accepted, 2147483648 is not. The sign is
  // applied in 64 bits because that magnitude does not fit in an int32_t.
  const uint32_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
  if (magnitude > limit) return false;
  value = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
  return true;
}

// When saving, an id without a control gives an empty string, since ControlText returns that for
// null.
void ExchangeText(CDataExchange* dx, int id, QString& value) {
  QWidget* control = dx->PrepareEditCtrl(id);
  if (dx->saveAndValidate()) {
    value = ControlText(control);
  } else {
    SetControlText(control, value);
  }
}

// Loading selects the first item that begins with the value, ignoring case, so "Lon" selects
// "London" and a later save returns "London". Saving takes the text shown.
void ExchangeComboString(CDataExchange* dx, int id, QString& value) {
  QWidget* control = dx->PrepareCtrl(id);
  auto* combo = qobject_cast<QComboBox*>(control);
  if (dx->saveAndValidate()) {
    value = ControlText(control);
    return;
  }
  if (combo == nullptr) {
    SetControlText(control, value);
    return;
  }
  CComboBox box;
  box.Attach(combo, id);
  if (box.SelectString(-1, value) == CB_ERR) {
    // Nothing in the list begins with it: the text itself, in the edit field.
    combo->setCurrentIndex(-1);
    if (combo->isEditable()) combo->setEditText(value);
  }
}

// The radio buttons of the group that starts with first, in template order.
std::vector<QRadioButton*> RadioGroup(CDialog* dialog, QWidget* first) {
  std::vector<QRadioButton*> group;
  const auto& controls = dialog->controlsInOrder();
  bool inGroup = false;
  for (const auto& control : controls) {
    // The first control's own kGroup flag must not end the group it opens, so the flag is tested
    // only on the controls after it. Controls of other kinds in between are passed over and take
    // no index.
    if (control == first) {
      inGroup = true;
    } else if (inGroup && (detail::StyleOf(control) & kGroup) != 0) {
      break;
    }
    if (!inGroup) continue;
    if (auto* radio = qobject_cast<QRadioButton*>(control.data())) group.push_back(radio);
  }
  return group;
}

}  // namespace

// The recorded control is what Fail focuses and what DDV_MaxChars limits.
QWidget* CDataExchange::PrepareCtrl(int id) {
  QWidget* control = dialog_->GetDlgItem(id);
  last_control_ = control;
  last_is_edit_ = false;
  return control;
}

// The flag has to be set after PrepareCtrl, which clears it.
QWidget* CDataExchange::PrepareEditCtrl(int id) {
  QWidget* control = PrepareCtrl(id);
  last_is_edit_ = true;
  return control;
}

// The exception leaves DoDataExchange at once. Variables exchanged before the refused one keep
// their new values, and the later ones are not reached.
void CDataExchange::Fail() {
  if (last_control_ != nullptr) {
    last_control_->setFocus(Qt::OtherFocusReason);
    // What was refused is selected, so typing replaces it.
    if (auto* line = qobject_cast<QLineEdit*>(last_control_)) line->selectAll();
    if (auto* combo = qobject_cast<QComboBox*>(last_control_); combo != nullptr && combo->lineEdit() != nullptr) {
      combo->lineEdit()->selectAll();
    }
  }
  throw DataExchangeFailure{};
}

// UpdateData runs many times in a dialog's life, so a wrapper that is already attached is left
// alone, and the recorded control does not change either.
void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  if (control.widget() != nullptr) return;
  QWidget* widget = dx->PrepareCtrl(id);
  if (widget != nullptr) control.Attach(widget, id);
}

void DDX_Text(CDataExchange* dx, int id, QString& value) { ExchangeText(dx, id, value); }

// The variable is written only when saving; loading works on a copy.
void DDX_Text(CDataExchange* dx, int id, std::u16string& value) {
  QString text = QString::fromStdU16String(value);
  ExchangeText(dx, id, text);
  if (dx->saveAndValidate()) value = text.toStdU16String();
}

void DDX_Text(CDataExchange* dx, int id, uint32_t& value) {
  QWidget* control = dx->PrepareEditCtrl(id);
  if (!dx->saveAndValidate()) {
    SetControlText(control, QString::number(value));
    return;
  }
  uint32_t parsed = 0;
  // Refuse does not return, so the variable keeps its old value when the text is no number.
  if (!ParseUnsigned(ControlText(control), parsed)) Refuse(dx, kParseUInt);
  value = parsed;
}

void DDX_Text(CDataExchange* dx, int id, int32_t& value) {
  QWidget* control = dx->PrepareEditCtrl(id);
  if (!dx->saveAndValidate()) {
    SetControlText(control, QString::number(value));
    return;
  }
  int32_t parsed = 0;
  if (!ParseSigned(ControlText(control), parsed)) Refuse(dx, kParseInt);
  value = parsed;
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
  CButton button;
  button.Attach(dx->PrepareCtrl(id), id);
  if (dx->saveAndValidate()) {
    value = button.GetCheck();
  } else {
    // A value outside the range of check states is shown as unchecked.
    button.SetCheck(value < BST_UNCHECKED || value > BST_INDETERMINATE ? BST_UNCHECKED : value);
  }
}

// The value is the position among the radio buttons of the group that starts at id, counted from
// 0, or -1 when none is checked.
void DDX_Radio(CDataExchange* dx, int id, int& value) {
  QWidget* first = dx->PrepareCtrl(id);
  const std::vector<QRadioButton*> group = RadioGroup(dx->dialog(), first);
  if (dx->saveAndValidate()) {
    value = -1;
    for (size_t index = 0; index < group.size(); ++index) {
      if (group[index]->isChecked()) {
        value = static_cast<int>(index);
        break;
      }
    }
    return;
  }
  // An exclusive group refuses to have no button checked; -1 asks for that.
  QButtonGroup* buttons = group.empty() ? nullptr : group.front()->group();
  if (buttons != nullptr) buttons->setExclusive(false);
  // With exclusiveness off, each button can be set by itself: for value 1 in a group of three the
  // states become off, on, off, and for -1 all are off.
  for (size_t index = 0; index < group.size(); ++index) group[index]->setChecked(static_cast<int>(index) == value);
  if (buttons != nullptr) buttons->setExclusive(true);
}

void DDX_CBString(CDataExchange* dx, int id, QString& value) { ExchangeComboString(dx, id, value); }

void DDX_CBString(CDataExchange* dx, int id, std::u16string& value) {
  QString text = QString::fromStdU16String(value);
  ExchangeComboString(dx, id, text);
  if (dx->saveAndValidate()) value = text.toStdU16String();
}

// Having no selection is exchanged as an index too: saving then gives -1, and loading an index
// outside the list clears the selection.
void DDX_CBIndex(CDataExchange* dx, int id, int& index) {
  CComboBox box;
  box.Attach(dx->PrepareCtrl(id), id);
  if (dx->saveAndValidate()) {
    index = box.GetCurSel();
  } else {
    box.SetCurSel(index);
  }
}

// Both bounds are allowed values. The variable already holds the new number when it is refused
// here, since DDX_Text stored it before.
void DDV_MinMaxUInt(CDataExchange* dx, uint32_t value, uint32_t minimum, uint32_t maximum) {
  if (!dx->saveAndValidate()) return;
  if (value < minimum || value > maximum) Refuse(dx, kRange.arg(minimum).arg(maximum));
}

void DDV_MinMaxInt(CDataExchange* dx, int32_t value, int32_t minimum, int32_t maximum) {
  if (!dx->saveAndValidate()) return;
  if (value < minimum || value > maximum) Refuse(dx, kRange.arg(minimum).arg(maximum));
}

// Loading sets the limit on a single-line edit, and QLineEdit cuts text already in it to that
// length. Saving compares UTF-16 units, and each line end of a multi-line edit counts as two.
void DDV_MaxChars(CDataExchange* dx, const QString& value, int count) {
  if (!dx->saveAndValidate()) {
    // Only an edit is held to the limit while typing; a combo box's text is
    // checked when it is taken back.
    if (dx->lastControlIsEdit()) {
      if (auto* line = qobject_cast<QLineEdit*>(dx->lastControl())) line->setMaxLength(count);
    }
    return;
  }
  if (value.size() > count) Refuse(dx, kMaxChars.arg(count));
}

void DDV_MaxChars(CDataExchange* dx, const std::u16string& value, int count) {
  DDV_MaxChars(dx, QString::fromStdU16String(value), count);
}

}  // namespace corvane::dialogs
