// The Settings dialog opened from the main dialog's settings icon: what it
// shows, what it refuses and what it stores.
#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <cstring>
#include <ostream>

#include "app/tapora/settings_dialog.h"
#include "tests/app/tapora/tapora_fixture.h"

namespace corvane::test {
namespace {

using namespace corvane::tapora;

// Compares the five settings these tests change. The names go through strcmp because == on them
// would compare addresses, not text.
bool SameSettings(const scan::ScanSettings& a, const scan::ScanSettings& b) {
  return a.maxScanTimeMs == b.maxScanTimeMs && a.assumeRev2 == b.assumeRev2 && a.samSelection == b.samSelection &&
         a.displayRawData == b.displayRawData && std::strcmp(a.calypsoAid, b.calypsoAid) == 0;
}

// The cast is used unchecked, so id must belong to a check box or radio button that the dialog
// really has. The same holds for the two helpers below and their control types.
bool Checked(QDialog* d, int id) { return qobject_cast<QAbstractButton*>(ControlOf(d, id))->isChecked(); }
QComboBox* Combo(QDialog* d) { return qobject_cast<QComboBox*>(ControlOf(d, IDC_APPLICATION)); }
QLineEdit* Duration(QDialog* d) { return qobject_cast<QLineEdit*>(ControlOf(d, IDC_SCAN_DURATION)); }

// Replaces the field's text by key events, so a filter on the field acts as it does for a user.
// The field is emptied first, and with an empty text it stays empty, which the "Empty" case below
// relies on.
void Type(QLineEdit* edit, const QString& text) {
  edit->selectAll();
  edit->del();
  QTest::keyClicks(edit, text);
}

// The base SetUp has to run first: it makes the folder the main dialog is given and installs the
// recorders for sounds and message boxes.
class SettingsTest : public TaporaTest {
 protected:
  void SetUp() override {
    TaporaTest::SetUp();
    OpenMainDialog();
  }
};

// The lambda only looks. It leaves the dialog open, and WithSettingsDialog then cancels it, so the
// empty box list at the end also covers opening and cancelling.
TEST_F(SettingsTest, FirstOpeningShowsTheInitialSettings) {
  WithSettingsDialog([this](QDialog* d) {
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(Duration(d)->text(), QStringLiteral("5"));
    EXPECT_FALSE(Checked(d, IDC_RAW_DISPLAY));
    EXPECT_TRUE(Checked(d, IDC_SAM_NONE));
    EXPECT_FALSE(Checked(d, IDC_SAM0));
    EXPECT_FALSE(Checked(d, IDC_SAM1));
    EXPECT_EQ(Combo(d)->currentText(), QStringLiteral("1TIC.ICA"));
    // In an editable combo box the text alone could be typed text. The index shows that the list
    // item itself is selected.
    EXPECT_EQ(Combo(d)->currentIndex(), Combo(d)->findText(QStringLiteral("1TIC.ICA")));
    EXPECT_TRUE(Checked(d, IDC_ASSUME_REV2));
    // The parent is the main dialog.
    EXPECT_EQ(d->parentWidget(), dialog_->dialogWidget());
  });
  EXPECT_TRUE(boxes_.isEmpty());
}

TEST_F(SettingsTest, ControlsFollowTheTemplate) {
  using corvane::dialogs::ControlKind;
  // The dialog is built directly, not through the icon, because ExpectControls needs the dialog
  // object and not just its widget. FillFrom runs before Create, and the rows below expect the
  // stored values, such as "5", to be in the controls.
  CSettngsDialog settings(dialog_.get());
  settings.FillFrom(scan::CurrentScanSettings());
  ASSERT_NE(settings.Create(), FALSE);
  QDialog* window = settings.dialogWidget();
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Settings"));
  EXPECT_EQ(window->font().pointSize(), 8);
  // The expected size is computed from 165 by 169 dialog units with the window's own font, so the
  // check holds whatever pixel size that font has on the machine.
  EXPECT_EQ(window->size(), corvane::dialogs::DialogUnitsOf(window->font()).ToPixels(0, 0, 165, 169).size());
  ExpectControls(
      settings,
      {
          {ControlKind::kStatic, corvane::dialogs::IDC_STATIC, u"Maximum scan duration (seconds):", 7, 12, 120, 8},
          {ControlKind::kEdit, IDC_SCAN_DURATION, u"5", 127, 11, 31, 13},
          {ControlKind::kCheckBox, IDC_RAW_DISPLAY, u"Display raw card data", 7, 28, 96, 10},
          {ControlKind::kRadioButton, IDC_SAM_NONE, u"None", 15, 57, 80, 10},
          {ControlKind::kRadioButton, IDC_SAM0, u"SAM0", 15, 70, 80, 10},
          {ControlKind::kRadioButton, IDC_SAM1, u"SAM1", 15, 83, 80, 10},
          {ControlKind::kGroupBox, corvane::dialogs::IDC_STATIC, u"Security", 7, 47, 106, 51},
          {ControlKind::kStatic, corvane::dialogs::IDC_STATIC, u"Calypso ApplicationID:", 7, 108, 76, 8},
          {ControlKind::kComboBox, IDC_APPLICATION, u"1TIC.ICA", 83, 107, 75, 139},
          {ControlKind::kCheckBox, IDC_ASSUME_REV2, u"Assume Rev2 for all cards", 7, 125, 104, 10},
          {ControlKind::kPushButton, corvane::dialogs::IDCANCEL, u"Cancel", 24, 144, 50, 14},
          {ControlKind::kDefPushButton, corvane::dialogs::IDOK, u"OK", 90, 144, 50, 14},
      });
  QComboBox* combo = Combo(window);
  ASSERT_EQ(combo->count(), 2);
  EXPECT_EQ(combo->itemText(0), QStringLiteral("1TIC.ICA"));
  EXPECT_EQ(combo->itemText(1), QStringLiteral("3MTR.ICA"));
  // Editable, so that a name outside the two items can be entered, as the "ABC" cases do.
  EXPECT_TRUE(combo->isEditable());
  // The duration takes digits only.
  Type(Duration(window), QStringLiteral("x-1 2"));
  // Of the five keys, x, the minus sign and the blank are dropped, which leaves 1 and 2. The field
  // takes 12 although the limit is 10: the range is checked at OK, not while typing.
  EXPECT_EQ(Duration(window)->text(), QStringLiteral("12"));
  settings.DestroyWindow();
}

// One pair of inputs that OK must refuse, with the message expected for it. The name becomes the
// suffix of the test's name.
struct Refused {
  const char* name;
  const char* duration;
  const char* application;
  const char* message;
  int failing;  // the control the focus goes back to
};
// googletest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }

// Built on SettingsTest, so each case starts with a newly opened main dialog and the initial
// settings.
class RefusedInputTest : public SettingsTest, public ::testing::WithParamInterface<Refused> {};

TEST_P(RefusedInputTest, ShowsTheMessageOnceAndKeepsTheDialogOpen) {
  const Refused& c = GetParam();
  bool stayedOpen = false;
  QWidget* focused = nullptr;
  QWidget* failing = nullptr;
  WithSettingsDialog([&](QDialog* d) {
    Type(Duration(d), QString::fromUtf8(c.duration));
    Combo(d)->setEditText(QString::fromUtf8(c.application));
    Tap(ControlOf(d, IDC_RAW_DISPLAY));  // changes that must not be stored either
    Tap(ControlOf(d, corvane::dialogs::IDOK));
    // Has to be read here: when the lambda returns, WithSettingsDialog cancels a dialog that is
    // still open.
    stayedOpen = d->isVisible();
    focused = d->focusWidget();
    failing = ControlOf(d, c.failing);
  });
  EXPECT_TRUE(stayedOpen);
  // Comparing the whole list fails both when no box came and when a second one followed.
  EXPECT_EQ(boxes_, QStringList{QString::fromUtf8(c.message)});
  ASSERT_NE(failing, nullptr);
  EXPECT_TRUE(focused == failing || (focused != nullptr && focused->parentWidget() == failing))
      << "focus on " << (focused != nullptr ? focused->metaObject()->className() : "nothing");
  // SetUp stored the initial settings, so they are the baseline. The tap on the raw data box would
  // show up here if OK had stored part of the input before refusing the rest.
  EXPECT_TRUE(SameSettings(scan::CurrentScanSettings(), scan::kInitialScanSettings));
}

// 0 and 11 lie just outside the range of 1 to 10, and nine characters are one more than the limit
// of 8. An empty duration gets a message of its own, because it is no number at all rather than
// one out of range.
INSTANTIATE_TEST_SUITE_P(
    Values, RefusedInputTest,
    ::testing::Values(
        Refused{"Zero", "0", "1TIC.ICA", "Please enter an integer between 1 and 10.", IDC_SCAN_DURATION},
        Refused{"Eleven", "11", "1TIC.ICA", "Please enter an integer between 1 and 10.", IDC_SCAN_DURATION},
        Refused{"Empty", "", "1TIC.ICA", "Please enter a positive integer.", IDC_SCAN_DURATION},
        Refused{"NineCharacters", "5", "123456789", "Please enter no more than 8 characters.", IDC_APPLICATION},
        // The first failing control is the one reported.
        Refused{"BothWrong", "0", "123456789", "Please enter an integer between 1 and 10.", IDC_SCAN_DURATION}),
    [](const auto& info) { return std::string(info.param.name); });

// One pair of inputs that OK must accept, with what is stored for it. The duration is entered in
// seconds and stored in milliseconds, so "7" becomes 7000.
struct Accepted {
  const char* name;
  const char* duration;
  const char* application;
  uint32_t storedMs;
  // Differs from application where the text has too many bytes to be stored whole.
  const char* storedName;
};
void PrintTo(const Accepted& c, std::ostream* os) { *os << c.name; }

class AcceptedInputTest : public SettingsTest, public ::testing::WithParamInterface<Accepted> {};

TEST_P(AcceptedInputTest, IsStoredWhenTheDialogEndsWithOk) {
  const Accepted& c = GetParam();
  bool closed = false;
  WithSettingsDialog([&](QDialog* d) {
    Type(Duration(d), QString::fromUtf8(c.duration));
    Combo(d)->setEditText(QString::fromUtf8(c.application));
    Tap(ControlOf(d, corvane::dialogs::IDOK));
    // Shows that OK itself closed the dialog, before WithSettingsDialog could cancel it.
    closed = !d->isVisible();
  });
  EXPECT_TRUE(closed);
  EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join(u'|').toStdString();
  const scan::ScanSettings stored = scan::CurrentScanSettings();
  EXPECT_EQ(stored.maxScanTimeMs, c.storedMs);
  EXPECT_STREQ(stored.calypsoAid, c.storedName);
  // What was not touched stays.
  EXPECT_TRUE(stored.assumeRev2);
  EXPECT_EQ(stored.samSelection, 0);
  EXPECT_FALSE(stored.displayRawData);
}

// 1 and 10 are the ends of the accepted range, and "12345678" has just the 8 characters allowed.
// In the two-byte case 7 of the 8 characters stay, 14 bytes. In the last case four characters of 4
// bytes make 16, one over the 15 that fit, so three characters or 12 bytes are stored.
INSTANTIATE_TEST_SUITE_P(Values, AcceptedInputTest,
                         ::testing::Values(Accepted{"OneSecond", "1", "1TIC.ICA", 1000, "1TIC.ICA"},
                                           Accepted{"TenSeconds", "10", "1TIC.ICA", 10000, "1TIC.ICA"},
                                           Accepted{"NameNotInTheList", "5", "ABC", 5000, "ABC"},
                                           Accepted{"EightCharacters", "7", "12345678", 7000, "12345678"},
                                           // Eight characters of two bytes each: the 15 bytes that fit end
                                           // inside the eighth, which is left out whole.
                                           Accepted{"TwoByteCharactersCutWhole", "5",
                                                    "\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84",
                                                    5000, "\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84"},
                                           Accepted{"FourByteCharactersCutWhole", "5",
                                                    "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80",
                                                    5000, "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A stored name that is the beginning of a list item selects that item, whatever the case of its
// letters: "1tic" shows 1TIC.ICA. OK then stores the full item in place of the short name.
TEST_F(SettingsTest, StoredNameThatBeginsAnItemShowsTheItem) {
  for (const char* stored : {"1TIC", "1tic", "3M"}) {
    SCOPED_TRACE(stored);
    // Stored before the dialog opens, since it is filled from the stored settings when it is
    // shown.
    SetSettings([stored](scan::ScanSettings& s) { std::strcpy(s.calypsoAid, stored); });
    QString shown;
    WithSettingsDialog([&](QDialog* d) {
      shown = Combo(d)->currentText();
      Tap(ControlOf(d, corvane::dialogs::IDOK));
    });
    // "1TIC" and "1tic" both begin with 1 and lead to the first item, "3M" to the second.
    const char* item = stored[0] == '1' ? "1TIC.ICA" : "3MTR.ICA";
    EXPECT_EQ(shown, QString::fromLatin1(item));
    EXPECT_STREQ(scan::CurrentScanSettings().calypsoAid, item);
  }
}

TEST_F(SettingsTest, StoredNameNotInTheListIsShownAsItIs) {
  SetSettings([](scan::ScanSettings& s) {
    std::strcpy(s.calypsoAid, "ABC");
    // The fraction is dropped, not rounded: 2999 ms shows as 2, not 3.
    s.maxScanTimeMs = 2999;  // shown in whole seconds
    // The values follow the radio buttons: 0 is None, 1 is SAM0 and 2 is SAM1.
    s.samSelection = 2;
    s.displayRawData = true;
    s.assumeRev2 = false;
  });
  WithSettingsDialog([&](QDialog* d) {
    EXPECT_EQ(Combo(d)->currentText(), QStringLiteral("ABC"));
    // -1 means that no list item is selected and the name stands in the edit field alone.
    EXPECT_EQ(Combo(d)->currentIndex(), -1);
    EXPECT_EQ(Duration(d)->text(), QStringLiteral("2"));
    EXPECT_TRUE(Checked(d, IDC_SAM1));
    EXPECT_FALSE(Checked(d, IDC_SAM_NONE));
    EXPECT_TRUE(Checked(d, IDC_RAW_DISPLAY));
    EXPECT_FALSE(Checked(d, IDC_ASSUME_REV2));
  });
}

// The stored name is 8-bit text of the locale; the dialog shows its characters.
TEST_F(SettingsTest, StoredEightBitNameIsShownAsItsCharacters) {
  // Five bytes for four characters, the last one taking two. OK without a change must store the
  // same five bytes again.
  SetSettings([](scan::ScanSettings& s) { std::strcpy(s.calypsoAid, "caf\xC3\xA9"); });
  QString shown;
  WithSettingsDialog([&](QDialog* d) {
    shown = Combo(d)->currentText();
    Tap(ControlOf(d, corvane::dialogs::IDOK));
  });
  EXPECT_EQ(shown, QString::fromUtf16(u"caf\u00E9"));
  EXPECT_STREQ(scan::CurrentScanSettings().calypsoAid, "caf\xC3\xA9");
}

TEST_F(SettingsTest, EveryControlIsCopiedBackOnOk) {
  WithSettingsDialog([](QDialog* d) {
    Type(Duration(d), QStringLiteral("3"));
    // The taps flip the initial values: raw data goes from off to on, and Rev2 in the next line
    // from on to off.
    Tap(ControlOf(d, IDC_RAW_DISPLAY));
    Tap(ControlOf(d, IDC_ASSUME_REV2));
    Tap(ControlOf(d, IDC_SAM0));
    // The item is looked up by its text, so its place in the list does not matter here.
    Combo(d)->setCurrentIndex(Combo(d)->findText(QStringLiteral("3MTR.ICA")));
    Tap(ControlOf(d, corvane::dialogs::IDOK));
  });
  const scan::ScanSettings stored = scan::CurrentScanSettings();
  EXPECT_EQ(stored.maxScanTimeMs, 3000u);
  EXPECT_TRUE(stored.displayRawData);
  EXPECT_FALSE(stored.assumeRev2);
  EXPECT_EQ(stored.samSelection, 1);
  EXPECT_STREQ(stored.calypsoAid, "3MTR.ICA");
}

TEST_F(SettingsTest, CancelAfterChangingEveryControlChangesNothing) {
  bool closed = false;
  WithSettingsDialog([&](QDialog* d) {
    Type(Duration(d), QStringLiteral("9"));
    Tap(ControlOf(d, IDC_RAW_DISPLAY));
    Tap(ControlOf(d, IDC_ASSUME_REV2));
    Tap(ControlOf(d, IDC_SAM1));
    Combo(d)->setEditText(QStringLiteral("XYZ"));
    // Cancel is tapped here so that closed can be read afterwards. Leaving it to
    // WithSettingsDialog would not show that the button closes the dialog.
    Tap(ControlOf(d, corvane::dialogs::IDCANCEL));
    closed = !d->isVisible();
  });
  EXPECT_TRUE(closed);
  EXPECT_TRUE(boxes_.isEmpty());
  EXPECT_TRUE(SameSettings(scan::CurrentScanSettings(), scan::kInitialScanSettings));
}

// The settings stay usable during a scan; its result still arrives.
TEST_F(SettingsTest, OpensWhileAScanRuns) {
  // Needed before the tap on the reader icon, because SetUp points the library at an empty device
  // folder.
  ASSERT_TRUE(StartSimulator("empty.json"));
  // Three seconds give the dialog time to be opened and closed while the scan is still looking for
  // a card.
  SetSettings([](scan::ScanSettings& s) { s.maxScanTimeMs = 3000; });
  // TapControl and not Scan, which would wait for the end of the scan and leave nothing running.
  TapControl(IDC_READER_ICON);
  ASSERT_TRUE(dialog_->session()->busy());
  bool opened = false;
  WithSettingsDialog([&](QDialog* d) {
    opened = true;
    Type(Duration(d), QStringLiteral("1"));
    Tap(ControlOf(d, corvane::dialogs::IDOK));
  });
  EXPECT_TRUE(opened);
  // The new duration is stored although a scan was running when OK was tapped.
  EXPECT_EQ(scan::CurrentScanSettings().maxScanTimeMs, 1000u);
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_EQ(Report(), QStringLiteral("\r\n No card detected"));
}

}  // namespace
}  // namespace corvane::test
