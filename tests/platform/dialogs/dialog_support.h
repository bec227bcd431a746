// A dialog shaped like the demo's settings, and a fixture that reads the
// framework's message boxes instead of showing them.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <string>
#include <vector>

#include "dialogs/data_exchange.h"
#include "dialogs/dialog.h"
#include "dialogs/message_box.h"

namespace corvane::dialogs {

// Supplies a settings dialog, from its template to its field exchange, and a fixture that catches
// message boxes. Creating a SettingsLikeDialog fills its controls from the public fields, and OK
// runs the same DoDataExchange the other way. A check that refuses a value asks for a message box,
// which the handler installed in SetUp records and answers at once, so no test waits for a user.
inline DialogTemplate SettingsLikeTemplate() {
  DialogTemplate t;
  t.id = 903;
  t.caption = u"Settings";
  t.font_name = u"MS Shell Dlg";
  t.point_size = 8;
  t.cx = 165;
  t.cy = 169;
  t.style = kCaption | kSystemMenu;
  // The order is the tab order, and positions count too: tests take [0] as a text and [6] as the
  // group box, and the list items below go to [8], the combo box.
  t.controls = {
      Control(ControlKind::kStatic, IDC_STATIC, u"Maximum scan duration (seconds):", 7, 12, 120, 8),
      Control(ControlKind::kEdit, 1010, u"", 127, 11, 31, 13, kBorder | kNumber | kAutoHScroll | kTabStop),
      Control(ControlKind::kCheckBox, 1011, u"Display raw card data", 7, 28, 96, 10, kGroup | kTabStop),
      Control(ControlKind::kRadioButton, 1012, u"None", 15, 57, 80, 10, kGroup | kTabStop),
      Control(ControlKind::kRadioButton, 1013, u"SAM0", 15, 70, 80, 10),
      Control(ControlKind::kRadioButton, 1014, u"SAM1", 15, 83, 80, 10),
      Control(ControlKind::kGroupBox, IDC_STATIC, u"Security", 7, 47, 106, 51, kGroup),
      Control(ControlKind::kStatic, IDC_STATIC, u"Calypso ApplicationID:", 7, 108, 76, 8),
      Control(ControlKind::kComboBox, 1015, u"", 83, 107, 75, 139, kSort | kVScroll | kAutoHScroll | kTabStop),
      Control(ControlKind::kCheckBox, 1016, u"Assume Rev2 for all cards", 7, 125, 104, 10, kTabStop),
      Control(ControlKind::kPushButton, IDCANCEL, u"Cancel", 24, 144, 50, 14, kTabStop),
      Control(ControlKind::kDefPushButton, IDOK, u"OK", 90, 144, 50, 14, kTabStop),
  };
  // Given out of order: the box sorts them.
  t.controls[8].items = {u"3MTR.ICA", u"1TIC.ICA"};
  return t;
}

class SettingsLikeDialog : public CDialog {
 public:
  explicit SettingsLikeDialog(CWnd* parent = nullptr) : CDialog(SettingsLikeTemplate(), parent) {}

  uint32_t seconds = 5;
  int raw = 0;
  int rev2 = 1;
  int sam = 0;
  std::u16string name = u"1TIC.ICA";

 protected:
  // The exchange stops at the first refusal, so order decides what is stored: bad seconds leave
  // every later field alone, a bad name comes after all others were taken.
  void DoDataExchange(CDataExchange* dx) override {
    dialogs::DDX_Text(dx, 1010, seconds);
    dialogs::DDV_MinMaxUInt(dx, seconds, 1, 10);
    dialogs::DDX_Check(dx, 1011, raw);
    dialogs::DDX_Check(dx, 1016, rev2);
    // Names the first button of the group; sam is the index within it.
    dialogs::DDX_Radio(dx, 1012, sam);
    dialogs::DDX_CBString(dx, 1015, name);
    dialogs::DDV_MaxChars(dx, name, 8);
  }
};

// Records every message box and answers it with OK.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler captures this fixture, so it must be taken out again before the fixture goes,
    // which TearDown does.
    previous_ = dialogs::SetMessageBoxHandler([this](QWidget* parent, const QString& text, uint32_t) {
      boxes.push_back(text);
      boxParents.push_back(parent);
      return dialogs::IDOK;
    });
  }
  void TearDown() override { dialogs::SetMessageBoxHandler(previous_); }

  QStringList boxes;
  // Grows with boxes, one entry for each message; a test that clears boxes alone can still rely on
  // back().
  std::vector<QWidget*> boxParents;

 private:
  MessageBoxHandler previous_;
};

}  // namespace corvane::dialogs
