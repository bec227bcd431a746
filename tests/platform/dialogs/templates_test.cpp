// Dialogs built from templates: kinds, places in dialog units, tab order,
// styles of the controls.
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <algorithm>

#include "dialogs/resources.h"
#include "tests/platform/dialogs/dialog_support.h"

namespace corvane::dialogs {
namespace {

// Builds dialogs from templates and compares the resulting Qt widgets with what the template asked
// for. Positions are worked out again from the same font through DialogUnitsOf, so the
// expectations hold for whatever font the machine has. Where behaviour matters more than
// properties, the tests click, type or grab the drawn picture. Bitmaps must be registered before
// the dialog that names them is created, and CEdit and CStatic objects are attached by hand to
// widgets found by id.
class DialogTemplates : public DialogTest {};

TEST_F(DialogTemplates, DialogUnitsComeFromTheFontsAverageCharacter) {
  QFont font(QStringLiteral("DejaVu Sans"));
  for (int points : {8, 12, 20}) {
    font.setPointSize(points);
    const QFontMetrics metrics(font);
    // The mean width of the 52 letters, measured as one string.
    const double average =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52.0;
    const DialogUnits units = DialogUnitsOf(font);
    SCOPED_TRACE(points);
    // base_x is a whole number of pixels, so rounding may move it by up to half a pixel; the 1e-9
    // allows for floating point at exactly one half.
    EXPECT_NEAR(units.base_x, average, 0.5 + 1e-9);
    EXPECT_EQ(units.base_y, metrics.height());
    // Four units across are one average character, eight down one line.
    EXPECT_EQ(units.ToPixels(4, 8, 4, 8), QRect(units.base_x, units.base_y, units.base_x, units.base_y));
    // 160 / 4 = 40 characters across and 80 / 8 = 10 lines down.
    EXPECT_EQ(units.ToPixels(160, 80, 0, 0).topLeft(), QPoint(40 * units.base_x, 10 * units.base_y));
  }
  // A larger font makes a larger dialog.
  font.setPointSize(8);
  const DialogUnits small = DialogUnitsOf(font);
  font.setPointSize(16);
  const DialogUnits large = DialogUnitsOf(font);
  EXPECT_GT(large.ToPixels(0, 0, 100, 100).width(), small.ToPixels(0, 0, 100, 100).width());
}

TEST_F(DialogTemplates, ControlsTakeKindTextAndPlaceFromTheTemplate) {
  SettingsLikeDialog dialog;
  ASSERT_TRUE(dialog.Create());
  // A second copy of the template the dialog was built from, to compare with.
  const DialogTemplate source = SettingsLikeTemplate();
  const DialogUnits units = DialogUnitsOf(DialogFont(source));
  // The template's size is that of the area inside the frame; the caption is not part of it.
  EXPECT_EQ(dialog.dialogWidget()->size(), units.ToPixels(0, 0, 165, 169).size());
  EXPECT_EQ(dialog.dialogWidget()->windowTitle(), QStringLiteral("Settings"));
  EXPECT_EQ(dialog.GetWindowText(), QStringLiteral("Settings"));

  const auto& widgets = dialog.controlsInOrder();
  // The loop walks both lists with one index, so unequal lengths must end the test here.
  ASSERT_EQ(widgets.size(), source.controls.size());
  for (size_t i = 0; i < widgets.size(); ++i) {
    const ControlTemplate& control = source.controls[i];
    QWidget* widget = widgets[i];
    SCOPED_TRACE(QString::fromStdU16String(control.text).toStdString() + " #" + std::to_string(control.id));
    ASSERT_NE(widget, nullptr);
    const QRect place = units.ToPixels(control.x, control.y, control.cx, control.cy);
    EXPECT_EQ(widget->pos(), place.topLeft());
    EXPECT_EQ(widget->width(), place.width());
    // The template height of a combo box includes its opened list, so the widget is lower than
    // that.
    if (control.kind != ControlKind::kComboBox) {
      EXPECT_EQ(widget->height(), place.height());
    }
    // Several texts and the group box share IDC_STATIC, so a lookup by that id could not tell them
    // apart.
    if (control.id != dialogs::IDC_STATIC) {
      EXPECT_EQ(dialog.GetDlgItem(control.id), widget);
    }
    switch (control.kind) {
      case ControlKind::kStatic: EXPECT_NE(qobject_cast<QLabel*>(widget), nullptr); break;
      case ControlKind::kEdit: EXPECT_NE(qobject_cast<QLineEdit*>(widget), nullptr); break;
      case ControlKind::kCheckBox: EXPECT_NE(qobject_cast<QCheckBox*>(widget), nullptr); break;
      case ControlKind::kRadioButton: EXPECT_NE(qobject_cast<QRadioButton*>(widget), nullptr); break;
      case ControlKind::kGroupBox: EXPECT_NE(qobject_cast<QGroupBox*>(widget), nullptr); break;
      case ControlKind::kComboBox: EXPECT_NE(qobject_cast<QComboBox*>(widget), nullptr); break;
      case ControlKind::kPushButton:
      case ControlKind::kDefPushButton: EXPECT_NE(qobject_cast<QPushButton*>(widget), nullptr); break;
      default: break;
    }
    // Edits and the combo box have no text in the template; what they show comes from the dialog's
    // fields.
    if (!control.text.empty()) {
      EXPECT_EQ(dialogs::ControlText(widget), QString::fromStdU16String(control.text));
    }
  }
  // The combo box's place holds its field; the rest of its height is its list.
  auto* combo = qobject_cast<QComboBox*>(dialog.GetDlgItem(1015));
  // 139 units is field and list together; the list must still have room for both items.
  EXPECT_LT(combo->height(), units.ToPixels(0, 0, 0, 139).height());
  EXPECT_GE(combo->maxVisibleItems(), 2);
  EXPECT_TRUE(qobject_cast<QPushButton*>(dialog.GetDlgItem(dialogs::IDOK))->isDefault());
  EXPECT_FALSE(qobject_cast<QPushButton*>(dialog.GetDlgItem(dialogs::IDCANCEL))->isDefault());
  // An id that no control has gives null.
  EXPECT_EQ(dialog.GetDlgItem(4242), nullptr);
}

TEST_F(DialogTemplates, TabOrderIsTemplateOrderAndFocusStartsAtTheFirstTabStop) {
  SettingsLikeDialog dialog;
  ASSERT_TRUE(dialog.Create());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.dialogWidget()));
  QWidget* first = dialog.GetDlgItem(1010);
  EXPECT_EQ(dialog.dialogWidget()->focusWidget(), first);

  const std::vector<int> order = {1010, 1011, 1012, 1013, 1014, 1015, 1016, dialogs::IDCANCEL, dialogs::IDOK};
  QWidget* at = first;
  for (size_t i = 1; i < order.size(); ++i) {
    // The combo box's own edit field sits inside it in the chain.
    do {
      // Qt's chain also runs through texts, frames and widgets inside controls. The loop passes
      // over whatever is not a direct child of the dialog or takes no focus.
      at = at->nextInFocusChain();
    } while (at->parentWidget() != dialog.dialogWidget() || at->focusPolicy() == Qt::NoFocus);
    EXPECT_EQ(at, dialog.GetDlgItem(order[i])) << "after " << order[i - 1];
  }
  // Texts and frames take no focus; only tab stops are reached with Tab.
  EXPECT_EQ(dialog.controlsInOrder()[0]->focusPolicy(), Qt::NoFocus);
  // [6] is the group box, which comes after the radio buttons in the template although it
  // surrounds them.
  EXPECT_EQ(dialog.controlsInOrder()[6]->focusPolicy(), Qt::NoFocus);
  // 1013 has no kTabStop: it can be clicked into focus but Tab passes it by. It still counts in
  // the walk above, which leaves out NoFocus alone.
  EXPECT_EQ(dialog.GetDlgItem(1013)->focusPolicy(), Qt::ClickFocus);
  EXPECT_EQ(dialog.GetDlgItem(1011)->focusPolicy(), Qt::StrongFocus);
}

// kGroup on 1 and 3 starts a group that runs to the next kGroup, giving {1, 2} and {3, 4}. All
// four have the same parent, and Qt by itself would treat such radio buttons as one group.
TEST_F(DialogTemplates, RadioButtonsAreExclusiveWithinTheirGroupOnly) {
  dialogs::DialogTemplate t;
  t.id = 910;
  t.cx = 100;
  t.cy = 100;
  t.controls = {
      dialogs::Control(ControlKind::kRadioButton, 1, u"a", 0, 0, 40, 10, dialogs::kGroup),
      dialogs::Control(ControlKind::kRadioButton, 2, u"b", 0, 10, 40, 10),
      Control(ControlKind::kRadioButton, 3, u"c", 0, 20, 40, 10, dialogs::kGroup),
      dialogs::Control(ControlKind::kRadioButton, 4, u"d", 0, 30, 40, 10),
  };
  dialogs::CDialog dialog(t);
  ASSERT_TRUE(dialog.Create());
  auto radio = [&](int id) { return qobject_cast<QRadioButton*>(dialog.GetDlgItem(id)); };
  radio(1)->click();
  radio(4)->click();
  EXPECT_TRUE(radio(1)->isChecked());
  EXPECT_TRUE(radio(4)->isChecked());
  // Takes the mark from 1, its partner, while 4 in the other group keeps its own.
  radio(2)->click();
  EXPECT_FALSE(radio(1)->isChecked());
  EXPECT_TRUE(radio(2)->isChecked());
  EXPECT_TRUE(radio(4)->isChecked());
}

TEST_F(DialogTemplates, EditStyles) {
  dialogs::DialogTemplate t;
  t.id = 911;
  t.cx = 160;
  t.cy = 180;
  t.controls = {
      dialogs::Control(ControlKind::kEdit, 1000, u"", 5, 19, 152, 101,
                       dialogs::kMultiline | dialogs::kAutoVScroll | dialogs::kAutoHScroll | dialogs::kBorder |
                           dialogs::kVScroll | dialogs::kTabStop),
      dialogs::Control(ControlKind::kEdit, 1001, u"", 5, 130, 50, 13,
                       dialogs::kNumber | dialogs::kBorder | dialogs::kTabStop),
      dialogs::Control(ControlKind::kEdit, 1002, u"", 5, 150, 50, 13, dialogs::kReadOnly | dialogs::kTabStop),
      dialogs::Control(ControlKind::kEdit, 1003, u"", 60, 130, 90, 40, dialogs::kMultiline | dialogs::kReadOnly),
  };
  dialogs::CDialog dialog(t);
  ASSERT_TRUE(dialog.Create());
  auto* report = qobject_cast<QPlainTextEdit*>(dialog.GetDlgItem(1000));
  ASSERT_NE(report, nullptr);
  EXPECT_FALSE(report->isReadOnly());
  // kAutoHScroll asks for long lines to scroll sideways. 1003 lacks it and wraps at the widget's
  // width, as checked at the end.
  EXPECT_EQ(report->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_EQ(report->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  // Lines end in "\r\n" both ways; the widget shows them as lines.
  dialogs::CEdit box;
  box.Attach(report, 1000);
  box.SetWindowText(u"\r\n No card detected\r\nsecond");
  // The text starts with a line break, so the lines are an empty one, " No card detected" and
  // "second".
  EXPECT_EQ(report->document()->blockCount(), 3);
  EXPECT_FALSE(report->toPlainText().contains(QChar(u'\r')));
  EXPECT_EQ(box.GetWindowText(), QStringLiteral("\r\n No card detected\r\nsecond"));

  auto* digits = qobject_cast<QLineEdit*>(dialog.GetDlgItem(1001));
  digits->setFocus();
  // kNumber lets digits through as they are typed; the letter, the minus sign and the space are
  // dropped.
  QTest::keyClicks(digits, QStringLiteral("1a2-3 "));
  EXPECT_EQ(digits->text(), QStringLiteral("123"));
  EXPECT_TRUE(qobject_cast<QLineEdit*>(dialog.GetDlgItem(1002))->isReadOnly());
  // Made without kBorder, hence no frame.
  EXPECT_FALSE(qobject_cast<QLineEdit*>(dialog.GetDlgItem(1002))->hasFrame());
  auto* wrapped = qobject_cast<QPlainTextEdit*>(dialog.GetDlgItem(1003));
  EXPECT_TRUE(wrapped->isReadOnly());
  EXPECT_EQ(wrapped->lineWrapMode(), QPlainTextEdit::WidgetWidth);
}

// Whether image has a dark (ink) pixel in columns, rows top to bottom.
bool HasInk(const QImage& image, const QRect& columns, int top, int bottom) {
  for (int y = std::max(0, top); y <= std::min(bottom, image.height() - 1); ++y) {
    for (int x = std::max(0, columns.left()); x <= std::min(columns.right(), image.width() - 1); ++x) {
      // Darker than middle grey counts as ink, which leaves out the background and the faint edges
      // of smoothed letters.
      if (qGray(image.pixel(x, y)) < 128) return true;
    }
  }
  return false;
}

// A control lying over an edit's top hides none of its lines: they are laid
// out, scrolled and drawn only below the margin, and its scroll bar begins
// there too, so that all of it can be reached.
TEST_F(DialogTemplates, MultiLineEditKeepsItsLinesBelowItsTopMargin) {
  dialogs::DialogTemplate t;
  t.id = 913;
  t.cx = 160;
  t.cy = 180;
  t.controls = {
      dialogs::Control(ControlKind::kEdit, 1000, u"", 5, 19, 152, 101,
                       dialogs::kMultiline | dialogs::kAutoVScroll | dialogs::kAutoHScroll | dialogs::kBorder |
                           dialogs::kVScroll | dialogs::kTabStop),
      dialogs::Control(ControlKind::kEdit, 1001, u"", 5, 130, 50, 13, dialogs::kBorder | dialogs::kTabStop),
  };
  dialogs::CDialog dialog(t);
  ASSERT_TRUE(dialog.Create());
  auto* report = qobject_cast<QPlainTextEdit*>(dialog.GetDlgItem(1000));
  ASSERT_NE(report, nullptr);
  dialogs::CEdit box;
  box.Attach(report, 1000);
  // The width of the frame at the top, which is the smallest margin there can be.
  const int border = report->contentsRect().top();
  EXPECT_EQ(box.GetTopMargin(), border) << "lines start inside the border";

  // One and a half lines plus the border: with a line height of 14 and a border of 1 that is 3 *
  // 14 / 2 + 1 = 22. As it is no whole number of lines, lines still laid out from the old top
  // would be cut by the margin and show in it.
  const int margin = 3 * report->fontMetrics().height() / 2 + border;
  box.SetTopMargin(margin);
  EXPECT_EQ(box.GetTopMargin(), margin);
  std::u16string lines;
  for (int i = 0; i < 40; ++i) lines += u"\r\nline " + QString::number(i).toStdU16String();
  // Each piece begins with "\r\n"; dropping the first two characters leaves 40 lines without an
  // empty one at the top.
  box.SetWindowText(lines.substr(2));
  QApplication::processEvents();
  EXPECT_EQ(report->viewport()->mapTo(report, QPoint(0, 0)).y(), margin);
  EXPECT_EQ(report->verticalScrollBar()->mapTo(report, QPoint(0, 0)).y(), margin);
  QScrollBar* scroll = report->verticalScrollBar();
  // With nothing to scroll, the three positions below would all be 0 and test the same picture.
  ASSERT_GT(scroll->maximum(), 0) << "the lines should not fit";
  // Just the width of the text area: the scroll bar beside it has dark parts that would pass for
  // ink.
  const QRect columns(report->viewport()->mapTo(report, QPoint(0, 0)).x(), 0, report->viewport()->width(),
                      report->height());
  for (const int position : {0, scroll->maximum() / 2, scroll->maximum()}) {
    scroll->setValue(position);
    QApplication::processEvents();
    // Draws the edit into a picture, so the test sees what is painted and not just where the
    // viewport lies.
    const QImage image = report->grab().toImage();
    EXPECT_FALSE(HasInk(image, columns, border, margin - 1)) << "a line is drawn in the margin at " << position;
    // Without this half, an edit that drew no text at all would pass the check of the margin.
    EXPECT_TRUE(HasInk(image, columns, margin, report->height() - 1 - border)) << "no line shown at " << position;
  }

  // A margin within the border puts the lines back at the top.
  box.SetTopMargin(0);
  QApplication::processEvents();
  // 0 was asked for, but the border is what comes back.
  EXPECT_EQ(box.GetTopMargin(), border);
  EXPECT_EQ(report->viewport()->mapTo(report, QPoint(0, 0)).y(), border);
  EXPECT_EQ(report->verticalScrollBar()->mapTo(report, QPoint(0, 0)).y(), border);

  // A single-line edit has no lines to move.
  dialogs::CEdit field;
  field.Attach(dialog.GetDlgItem(1001), 1001);
  field.SetTopMargin(10);
  // The call on a QLineEdit does nothing, and the margin reads as 0 rather than as the 10 given.
  EXPECT_EQ(field.GetTopMargin(), 0);
}

TEST_F(DialogTemplates, PicturesShowTheirBitmapsAndHiddenOnesStayHidden) {
  // Wider in proportion than its control, so fitting it has to leave height unused. A plain fill
  // is enough, since sizes are what is compared.
  QImage banner(290, 48, QImage::Format_RGB32);
  banner.fill(Qt::darkBlue);
  dialogs::RegisterBitmap(9130, banner);
  QImage reader(66, 53, QImage::Format_RGB32);
  reader.fill(Qt::green);
  dialogs::RegisterBitmap(9132, reader);

  dialogs::DialogTemplate t;
  t.id = 912;
  t.cx = 162;
  t.cy = 182;
  t.style = dialogs::kCaption | dialogs::kCaptionOkButton | dialogs::kAppWindow;
  dialogs::ControlTemplate bannerControl =
      dialogs::Control(ControlKind::kBitmap, dialogs::IDC_STATIC, u"", 7, 4, 148, 30);
  bannerControl.resource = 9130;
  dialogs::ControlTemplate readerControl =
      dialogs::Control(ControlKind::kBitmap, 1003, u"", 106, 142, 32, 30, dialogs::kNotify);
  readerControl.resource = 9132;
  dialogs::ControlTemplate busyControl =
      dialogs::Control(ControlKind::kBitmap, 1004, u"", 106, 142, 32, 30, dialogs::kHidden);
  busyControl.resource = 9132;
  dialogs::ControlTemplate missing = Control(ControlKind::kBitmap, 1005, u"", 0, 0, 10, 10);
  // No bitmap is registered under this number. The dialog must still be created, with the picture
  // left empty.
  missing.resource = 4711;
  t.controls = {bannerControl, readerControl, busyControl, missing};
  dialogs::CDialog dialog(t);
  ASSERT_TRUE(dialog.Create());
  // isVisible() is true only when the parents are shown too, so the window has to be up before the
  // checks below.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.dialogWidget()));

  auto* shown = qobject_cast<QLabel*>(dialog.controlsInOrder()[0]);
  const QPixmap picture = shown->pixmap();
  ASSERT_FALSE(picture.isNull());
  // Fitted into the control, proportions kept.
  const QSizeF logical = picture.deviceIndependentSize();
  EXPECT_LE(logical.width(), shown->width() + 0.5);
  EXPECT_LE(logical.height(), shown->height() + 0.5);
  // Within the one pixel that rounding the fitted height can cost.
  EXPECT_NEAR(logical.width(), logical.height() * 290.0 / 48.0, 290.0 / 48.0);
  EXPECT_TRUE(dialog.GetDlgItem(1003)->isVisible());
  EXPECT_FALSE(dialog.GetDlgItem(1004)->isVisible());
  EXPECT_TRUE(qobject_cast<QLabel*>(dialog.GetDlgItem(1005))->pixmap().isNull());

  // Swapping the two icons in the same place, as a scan does.
  dialogs::CStatic readerIcon;
  dialogs::CStatic busyIcon;
  readerIcon.Attach(dialog.GetDlgItem(1003), 1003);
  busyIcon.Attach(dialog.GetDlgItem(1004), 1004);
  // ShowWindow returns whether the control was visible before the call, not whether it worked:
  // TRUE for the reader being hidden, FALSE for the busy picture being shown.
  EXPECT_TRUE(readerIcon.ShowWindow(dialogs::SW_HIDE));
  EXPECT_FALSE(busyIcon.ShowWindow(dialogs::SW_SHOW));
  EXPECT_FALSE(readerIcon.IsWindowVisible());
  EXPECT_TRUE(busyIcon.IsWindowVisible());
  // The dialog stands for the program: a normal window, not a transient one.
  EXPECT_EQ(dialog.dialogWidget()->windowFlags() & Qt::WindowType_Mask, Qt::Window);
}

}  // namespace
}  // namespace corvane::dialogs
