// Control data exchange both ways, the standard messages of its checks, and
// where the focus goes when a check fails.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "tests/platform/dialogs/dialog_support.h"

namespace corvane::dialogs {
namespace {

// Sets a dialog's fields, creates its window, which writes them into the controls, then edits the
// controls as a user would and brings the values back with OK or UpdateData(TRUE). What a check
// refuses is read from boxes, which the base fixture fills in place of a shown message box. Tests
// with a single case use the fixture's own dialog and set its fields before Open; the tests with
// tables build a new dialog for each row and empty boxes where they count messages, so no row sees
// the values of the one before. Field, control and message are compared separately, because a
// refused value may already be in the field.
class DialogDataExchange : public DialogTest {
 protected:
  // Fields must be set before this call, as creating the window is what copies them into the
  // controls. The ASSERTs return from this helper, not from the test that calls it.
  void Open() {
    ASSERT_TRUE(dialog.Create());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.dialogWidget()));
  }
  QLineEdit* seconds() { return qobject_cast<QLineEdit*>(dialog.GetDlgItem(1010)); }
  QComboBox* combo() { return qobject_cast<QComboBox*>(dialog.GetDlgItem(1015)); }
  // Check boxes, radio buttons and push buttons all derive from QAbstractButton, so one accessor
  // serves them. The cast gives null for an id that belongs to another kind of control.
  QAbstractButton* button(int id) { return qobject_cast<QAbstractButton*>(dialog.GetDlgItem(id)); }
  void ClickOk() { QTest::mouseClick(button(dialogs::IDOK), Qt::LeftButton); }

  SettingsLikeDialog dialog;
};

// The four values differ from the dialog's defaults (5, 0, 1, 0), so a control filled from
// anything but the fields would show up.
TEST_F(DialogDataExchange, OpeningFillsEveryControlFromTheFields) {
  dialog.seconds = 7;
  dialog.raw = 1;
  dialog.rev2 = 0;
  dialog.sam = 2;
  Open();
  EXPECT_EQ(seconds()->text(), QStringLiteral("7"));
  EXPECT_TRUE(button(1011)->isChecked());
  EXPECT_FALSE(button(1016)->isChecked());
  EXPECT_FALSE(button(1012)->isChecked());
  EXPECT_FALSE(button(1013)->isChecked());
  // sam counts from the first radio button of its group: 1012 is 0, 1013 is 1, so 2 checks 1014.
  EXPECT_TRUE(button(1014)->isChecked());
  ASSERT_EQ(combo()->count(), 2);
  EXPECT_EQ(combo()->itemText(0), QStringLiteral("1TIC.ICA"));  // sorted
  EXPECT_EQ(combo()->itemText(1), QStringLiteral("3MTR.ICA"));
  // The default name 1TIC.ICA is found at 0, its place after sorting, not at 1 where the template
  // lists it.
  EXPECT_EQ(combo()->currentIndex(), 0);
  EXPECT_TRUE(boxes.isEmpty());
}

// 50 lies outside 1 to 10 and the name has 15 characters where 8 are allowed. The checks refuse
// values only on the way from the controls to the fields, so opening reports nothing.
TEST_F(DialogDataExchange, ValuesShownOnOpeningAreNotChecked) {
  dialog.seconds = 50;
  dialog.name = u"MUCHTOOLONGNAME";
  Open();
  EXPECT_EQ(seconds()->text(), QStringLiteral("50"));
  // The name matches no list item, so it stands in the edit field as free text.
  EXPECT_EQ(combo()->currentText(), QStringLiteral("MUCHTOOLONGNAME"));
  EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(DialogDataExchange, TakingValuesBackWithTheirChecks) {
  struct Case {
    const char* seconds;
    const char* name;
    QString message;  // empty: accepted
    int focus;        // the control the focus goes back to
    // What the field holds after OK, refused or not. A number that can be read is stored before
    // its range is checked, so "11" leaves 11; "" and "99999999999" cannot be read as a 32-bit
    // number and leave the default 5.
    uint32_t storedSeconds;
    std::u16string storedName;
  };
  const QString range = QStringLiteral("Please enter an integer between 1 and 10.");
  const QString positive = QStringLiteral("Please enter a positive integer.");
  const QString tooLong = QStringLiteral("Please enter no more than 8 characters.");
  const std::vector<Case> cases = {
      {"0", "1TIC.ICA", range, 1010, 0, u"1TIC.ICA"},
      {"11", "1TIC.ICA", range, 1010, 11, u"1TIC.ICA"},
      {"", "1TIC.ICA", positive, 1010, 5, u"1TIC.ICA"},
      {"99999999999", "1TIC.ICA", positive, 1010, 5, u"1TIC.ICA"},
      {"1", "1TIC.ICA", {}, 0, 1, u"1TIC.ICA"},
      {"10", "ABC", {}, 0, 10, u"ABC"},
      {"3", "ABCDEFGH", {}, 0, 3, u"ABCDEFGH"},
      // The field takes what the control held before the check refused it;
      // the program copies fields out only after OK.
      {"3", "ABCDEFGHI", tooLong, 1015, 3, u"ABCDEFGHI"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("seconds \"") + c.seconds + "\", name \"" + c.name + "\"");
    SettingsLikeDialog settings;
    // Empties the messages of the row before, so that a count of 1 below means this row's own.
    // boxParents keeps growing.
    boxes.clear();
    ASSERT_TRUE(settings.Create());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings.dialogWidget()));
    auto* edit = qobject_cast<QLineEdit*>(settings.GetDlgItem(1010));
    edit->setText(QString::fromLatin1(c.seconds));
    qobject_cast<QComboBox*>(settings.GetDlgItem(1015))->setEditText(QString::fromLatin1(c.name));
    // Changed after the failing control: must not be taken when the exchange stops.
    qobject_cast<QAbstractButton*>(settings.GetDlgItem(1014))->setChecked(true);
    QTest::mouseClick(qobject_cast<QAbstractButton*>(settings.GetDlgItem(dialogs::IDOK)), Qt::LeftButton);

    EXPECT_EQ(settings.seconds, c.storedSeconds);
    EXPECT_EQ(settings.name, c.storedName);
    if (c.message.isEmpty()) {
      EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'|').toStdString();
      EXPECT_TRUE(settings.ended());
      EXPECT_EQ(settings.result(), dialogs::IDOK);
      // 1014 is the third button of the group, so an exchange that ran to its end stores 2.
      EXPECT_EQ(settings.sam, 2);
      continue;
    }
    ASSERT_EQ(boxes.size(), 1) << "shown exactly once";
    EXPECT_EQ(boxes.front(), c.message);
    // The list of parents is not emptied between rows; its last entry belongs to this row's box.
    EXPECT_EQ(boxParents.back(), settings.dialogWidget());
    EXPECT_FALSE(settings.ended()) << "the dialog stays open";
    EXPECT_TRUE(settings.dialogWidget()->isVisible());
    // Asks the window for its focus widget rather than the application, whose answer also depends
    // on the window being active.
    EXPECT_EQ(settings.dialogWidget()->focusWidget(), settings.GetDlgItem(c.focus));
    // Seconds come first in the exchange and the name last. When the seconds are refused, the
    // radio buttons have not been read and sam is still 0; when the name is refused, sam has
    // already become 2, so this holds for 1010 alone.
    if (c.focus == 1010) {
      // The refused text is selected whole, so that typing replaces it. For the empty input both
      // sides are empty.
      EXPECT_EQ(edit->selectedText(), edit->text());
      EXPECT_EQ(settings.sam, 0) << "later controls are not taken";
    }
  }
}

TEST_F(DialogDataExchange, CorrectedInputIsTakenOnTheNextOk) {
  Open();
  seconds()->setText(QStringLiteral("0"));
  ClickOk();
  ASSERT_EQ(boxes.size(), 1);
  // With everything selected the typed "4" replaces the "0" instead of joining it.
  seconds()->selectAll();
  QTest::keyClicks(seconds(), QStringLiteral("4"));
  ClickOk();
  // Still the one message of the first OK: the second exchange added none.
  EXPECT_EQ(boxes.size(), 1);
  EXPECT_TRUE(dialog.ended());
  EXPECT_EQ(dialog.seconds, 4u);
}

// The stored text is looked up as a beginning, in sorted order and without regard to case. A match
// shows the whole item; anything else is shown as it is, with no item selected (-1).
TEST_F(DialogDataExchange, ComboBoxShowsTheFirstItemThatBeginsWithTheStoredText) {
  struct Case {
    std::u16string stored;
    int index;
    QString shown;
  };
  const std::vector<Case> cases = {
      {u"1TIC", 0, QStringLiteral("1TIC.ICA")},
      {u"1tic.i", 0, QStringLiteral("1TIC.ICA")},  // case ignored
      {u"3", 1, QStringLiteral("3MTR.ICA")},
      {u"3MTR.ICA", 1, QStringLiteral("3MTR.ICA")},
      {u"ABC", -1, QStringLiteral("ABC")},
      {u"3MTR.X", -1, QStringLiteral("3MTR.X")},  // begins like an item, then differs
      {u"TIC", -1, QStringLiteral("TIC")},        // inside, not at the start
      {u"", 0, QStringLiteral("1TIC.ICA")},       // every item begins with nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QString::fromStdU16String(c.stored).toStdString());
    SettingsLikeDialog settings;
    settings.name = c.stored;
    ASSERT_TRUE(settings.Create());
    auto* box = qobject_cast<QComboBox*>(settings.GetDlgItem(1015));
    EXPECT_EQ(box->currentIndex(), c.index);
    EXPECT_EQ(box->currentText(), c.shown);
    QTest::mouseClick(qobject_cast<QAbstractButton*>(settings.GetDlgItem(dialogs::IDOK)), Qt::LeftButton);
    EXPECT_TRUE(settings.ended());
    // Opening and pressing OK can therefore change the field without any typing: "1TIC" comes back
    // as "1TIC.ICA", while "ABC" comes back unchanged.
    EXPECT_EQ(settings.name, c.shown.toStdU16String()) << "OK stores what is shown";
  }
}

TEST_F(DialogDataExchange, TypingIntoTheComboBoxIsNotLimitedNorCompleted) {
  Open();
  QLineEdit* field = combo()->lineEdit();
  ASSERT_NE(field, nullptr);
  field->setFocus();
  field->selectAll();
  // An editable QComboBox completes inline by default and would turn "1T" into "1TIC.ICA".
  QTest::keyClicks(field, QStringLiteral("1T"));
  EXPECT_EQ(combo()->currentText(), QStringLiteral("1T")) << "typed text stays as typed";
  QTest::keyClicks(field, QStringLiteral("ABCDEFGHIJK"));
  // 13 characters, past the 8 that the check allows. For a combo box the limit acts at OK, not
  // while typing, unlike the plain edit below.
  EXPECT_EQ(combo()->currentText(), QStringLiteral("1TABCDEFGHIJK"));
  QTest::keyClick(field, Qt::Key_Return);
  // By default QComboBox inserts the entered text as a new item on Enter, which would make this 3.
  EXPECT_EQ(combo()->count(), 2) << "Enter adds nothing to the list";
}

// Covers what the settings dialog lacks: a text edit with a length check, a signed number and a
// drop-down list exchanged by index.
class LimitedEditDialog : public CDialog {
 public:
  LimitedEditDialog() : CDialog(Template()) {}
  QString text = QStringLiteral("ab");
  int32_t number = -3;
  int pick = 1;

 protected:
  static DialogTemplate Template() {
    DialogTemplate t;
    t.id = 920;
    t.cx = 100;
    t.cy = 60;
    t.controls = {
        Control(ControlKind::kEdit, 2000, u"", 5, 5, 60, 12, kBorder | kTabStop),
        Control(ControlKind::kEdit, 2001, u"", 5, 20, 60, 12, kBorder | kTabStop),
        Control(ControlKind::kDropDownList, 2002, u"", 5, 35, 60, 40, kTabStop),
    };
    t.controls[2].items = {u"zero", u"one", u"two"};
    return t;
  }
  // A check receives the value but no control id, so each one follows directly after the exchange
  // of the control it speaks for.
  void DoDataExchange(CDataExchange* dx) override {
    dialogs::DDX_Text(dx, 2000, text);
    dialogs::DDV_MaxChars(dx, text, 4);
    dialogs::DDX_Text(dx, 2001, number);
    dialogs::DDV_MinMaxInt(dx, number, -5, 5);
    dialogs::DDX_CBIndex(dx, 2002, pick);
  }
};

TEST_F(DialogDataExchange, AnEditIsHeldToItsLengthWhileTyping) {
  LimitedEditDialog limited;
  ASSERT_TRUE(limited.Create());
  auto* edit = qobject_cast<QLineEdit*>(limited.GetDlgItem(2000));
  EXPECT_EQ(edit->text(), QStringLiteral("ab"));
  edit->setFocus();
  // Puts the cursor behind "ab" with nothing selected; typing over a selection would leave "cdef".
  edit->end(false);
  QTest::keyClicks(edit, QStringLiteral("cdef"));
  // "ab" and the first two typed characters reach the limit of 4, and "e" and "f" are dropped. No
  // OK or UpdateData is involved: the limit is in force once the dialog has been filled.
  EXPECT_EQ(edit->text(), QStringLiteral("abcd"));
  EXPECT_EQ(qobject_cast<QComboBox*>(limited.GetDlgItem(2002))->currentIndex(), 1);
}

// Text that is no 32-bit integer leaves the default -3 in the field; 3000000000 is such a case,
// being above 2147483647. A readable number outside the range is stored and then refused, as "-6"
// shows.
TEST_F(DialogDataExchange, SignedNumbers) {
  struct Case {
    const char* text;
    QString message;
    int32_t stored;
  };
  const std::vector<Case> cases = {
      {"-5", {}, -5},
      {" 4 ", {}, 4},
      {"+2", {}, 2},
      {"-6", QStringLiteral("Please enter an integer between -5 and 5."), -6},
      {"x", QStringLiteral("Please enter an integer."), -3},
      {"-", QStringLiteral("Please enter an integer."), -3},
      {"3000000000", QStringLiteral("Please enter an integer."), -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LimitedEditDialog limited;
    boxes.clear();
    ASSERT_TRUE(limited.Create());
    qobject_cast<QLineEdit*>(limited.GetDlgItem(2001))->setText(QString::fromLatin1(c.text));
    // Runs the exchange without OK, so the dialog stays open whatever the result; FALSE means a
    // check or a conversion refused.
    const BOOL taken = limited.UpdateData(TRUE);
    EXPECT_EQ(taken, c.message.isEmpty() ? TRUE : FALSE);
    EXPECT_EQ(limited.number, c.stored);
    EXPECT_EQ(boxes, c.message.isEmpty() ? QStringList{} : QStringList{c.message});
  }
}

TEST_F(DialogDataExchange, ControlObjectsBindOnceAndLetGoWithTheWindow) {
  class Bound : public SettingsLikeDialog {
   public:
    CEdit secondsEdit;
    CButton rawCheck;
    CComboBox names;

   protected:
    // Runs on every exchange, so DDX_Control meets objects that are already bound from the second
    // run on and has to leave them as they are.
    void DoDataExchange(CDataExchange* dx) override {
      dialogs::DDX_Control(dx, 1010, secondsEdit);
      dialogs::DDX_Control(dx, 1011, rawCheck);
      dialogs::DDX_Control(dx, 1015, names);
      SettingsLikeDialog::DoDataExchange(dx);
    }
  } bound;
  ASSERT_TRUE(bound.Create());
  EXPECT_EQ(bound.secondsEdit.widget(), bound.GetDlgItem(1010));
  EXPECT_EQ(bound.secondsEdit.GetDlgCtrlID(), 1010);
  EXPECT_EQ(bound.secondsEdit.GetWindowText(), QStringLiteral("5"));
  bound.rawCheck.SetCheck(dialogs::BST_CHECKED);
  EXPECT_EQ(bound.names.GetCount(), 2);
  EXPECT_EQ(bound.names.AddString(u"2ABC.ICA"), 1);  // sorted place
  // A start of -1 searches from the first item. Case is ignored, and 3MTR.ICA has moved from 1 to
  // 2 through the insertion.
  EXPECT_EQ(bound.names.FindString(-1, u"3m"), 2);
  // The search begins after the given item; 2 is the last, so it goes on at the top and finds
  // 1TIC.ICA at 0.
  EXPECT_EQ(bound.names.FindString(2, u"1"), 0) << "search wraps around";
  EXPECT_EQ(bound.names.FindString(-1, u"X"), dialogs::CB_ERR);
  // The second exchange for these objects, which also takes the check mark set through rawCheck
  // into raw.
  EXPECT_EQ(bound.UpdateData(TRUE), TRUE);
  EXPECT_EQ(bound.raw, 1);
  EXPECT_EQ(bound.secondsEdit.widget(), bound.GetDlgItem(1010)) << "bound once";

  bound.DestroyWindow();
  // The object outlives the window but must not keep a pointer to the deleted widget.
  EXPECT_EQ(bound.secondsEdit.widget(), nullptr);
  EXPECT_EQ(bound.GetSafeHwnd(), nullptr);
  EXPECT_EQ(bound.secondsEdit.GetWindowText(), QString());  // no widget, no harm
}

}  // namespace
}  // namespace corvane::dialogs
