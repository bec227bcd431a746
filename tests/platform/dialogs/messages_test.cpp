// Message maps: commands from controls and taps on pictures, messages posted
// from other threads, and how a dialog ends.
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <thread>

#include "tests/platform/dialogs/dialog_support.h"

namespace corvane::dialogs {
namespace {

// Drives dialogs through clicks, posted and sent messages and modal loops, and looks at what their
// handlers recorded. A click or a message passes through WindowProc or OnCommand of
// MainLikeDialog, which note it before the base class calls the mapped handler. Posted messages
// wait for the event loop, so those tests use QTRY_COMPARE or processEvents before they count.
// Tests of DoModal schedule their actions with a timer beforehand, as the call does not return
// until the dialog has ended.
constexpr UINT kCardRead = 1040;

// 1003 and 1004 share one place, and 1004 starts hidden. kNotify is set on 1002 and 1003 alone,
// which leaves the first picture and 1004 as the silent counterparts.
DialogTemplate MainLikeTemplate() {
  DialogTemplate t;
  t.id = 930;
  t.caption = u"RFID Demo";
  t.font_name = u"MS Sans Serif";
  t.cx = 162;
  t.cy = 182;
  t.style = kCaption | kCaptionOkButton | kAppWindow;
  t.controls = {
      Control(ControlKind::kBitmap, IDC_STATIC, u"", 7, 4, 148, 30),
      Control(ControlKind::kEdit, 1000, u"", 5, 19, 152, 101, kMultiline | kBorder | kVScroll | kTabStop),
      Control(ControlKind::kCheckBox, 1001, u"Scan for ISO 15693 cards", 5, 126, 152, 10, kTabStop),
      Control(ControlKind::kBitmap, 1002, u"", 30, 142, 32, 30, kNotify),
      Control(ControlKind::kBitmap, 1003, u"", 106, 142, 32, 30, kNotify),
      Control(ControlKind::kBitmap, 1004, u"", 106, 142, 32, 30, kHidden),
  };
  return t;
}

// One call of OnResult as it arrived, with the thread it ran on.
struct Delivery {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  bool onUiThread;
};

// Maps six messages to one handler. A handler is given the two parameters but not the message
// number, so WindowProc keeps the number in current_ for it.
class MainLikeDialog : public CDialog {
 public:
  explicit MainLikeDialog(BOOL focusByFramework = FALSE)
      : CDialog(MainLikeTemplate()), focus_by_framework_(focusByFramework) {
    MapCommand(1003, &MainLikeDialog::OnReaderTap, dialogs::STN_CLICKED);
    MapCommand(1002, &MainLikeDialog::OnSettingsTap, dialogs::STN_CLICKED);
    for (UINT message = 1040; message <= 1045; ++message) MapMessage(message, &MainLikeDialog::OnResult);
  }

  // Filled before the base class looks for a handler, so ids without one, such as 1001, are listed
  // too.
  std::vector<int> commands;  // every command that reached OnCommand
  int readerTaps = 0;
  int settingsTaps = 0;
  std::vector<Delivery> deliveries;
  // Left empty, a tap on 1002 is merely counted.
  std::function<void()> onSettings;

 protected:
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    // TRUE lets the framework put the focus on the first tab stop; FALSE says that the
    // initialisation has dealt with the focus.
    return focus_by_framework_;
  }
  BOOL OnCommand(int id, UINT code) override {
    commands.push_back(id);
    return CDialog::OnCommand(id, code);
  }
  void OnReaderTap() { ++readerTaps; }
  void OnSettingsTap() {
    ++settingsTaps;
    if (onSettings) onSettings();
  }
  LRESULT OnResult(WPARAM wParam, LPARAM lParam) {
    deliveries.push_back({current_, wParam, lParam, QThread::currentThread() == qApp->thread()});
    return 0;
  }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // Must be set before the base class dispatches. It is not restored afterwards, so a handler
    // has to read it before it causes another message.
    current_ = message;
    return CDialog::WindowProc(message, wParam, lParam);
  }

 private:
  BOOL focus_by_framework_;
  UINT current_ = 0;
};

class DialogMessages : public DialogTest {
 protected:
  void Open(MainLikeDialog& dialog) {
    ASSERT_TRUE(dialog.Create());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.dialogWidget()));
  }
};

TEST_F(DialogMessages, TapsOnPicturesThatReportThemBecomeCommands) {
  MainLikeDialog dialog;
  Open(dialog);
  QWidget* reader = dialog.GetDlgItem(1003);
  QTest::mouseClick(reader, Qt::LeftButton);
  EXPECT_EQ(dialog.readerTaps, 1);
  QTest::mouseClick(dialog.GetDlgItem(1002), Qt::LeftButton);
  EXPECT_EQ(dialog.settingsTaps, 1);
  EXPECT_EQ(dialog.commands, (std::vector<int>{1003, 1002}));

  // Pressed on it, let go elsewhere: no tap. Other buttons: no tap.
  QTest::mousePress(reader, Qt::LeftButton, {}, QPoint(5, 5));
  // 20 pixels beyond the right edge, though the press was inside.
  QTest::mouseRelease(reader, Qt::LeftButton, {}, QPoint(reader->width() + 20, 5));
  QTest::mouseClick(reader, Qt::RightButton);
  // A picture without the style reports nothing.
  QTest::mouseClick(dialog.controlsInOrder()[0], Qt::LeftButton);
  QWidget* busy = dialog.GetDlgItem(1004);
  // Now lies exactly over 1003, so the unchanged tap count also shows that the click was not taken
  // for one on the reader picture.
  busy->show();
  QTest::mouseClick(busy, Qt::LeftButton);
  EXPECT_EQ(dialog.readerTaps, 1);
  EXPECT_EQ(dialog.commands.size(), 2u);

  // The check box reports its clicks too.
  QTest::mouseClick(dialog.GetDlgItem(1001), Qt::LeftButton);
  // No handler is mapped for 1001; the command is seen in OnCommand all the same.
  EXPECT_EQ(dialog.commands.back(), 1001);
}

TEST_F(DialogMessages, AnInitialisationThatSetsTheFocusItselfKeepsIt) {
  MainLikeDialog ownFocus(FALSE);
  Open(ownFocus);
  QWidget* focus = QApplication::focusWidget();
  // Depending on whether the platform activated the window, the application reports no focus
  // widget or the dialog itself; both mean that no control was chosen.
  EXPECT_TRUE(focus == nullptr || focus == ownFocus.dialogWidget()) << "no control has the focus";
  EXPECT_EQ(ownFocus.dialogWidget()->focusWidget(), ownFocus.dialogWidget());
  MainLikeDialog frameworkFocus(TRUE);
  Open(frameworkFocus);
  // 1000 is the first control in the template with kTabStop.
  EXPECT_EQ(frameworkFocus.dialogWidget()->focusWidget(), frameworkFocus.GetDlgItem(1000));
}

TEST_F(DialogMessages, PostedMessagesArriveOnTheUserInterfaceThreadInOrder) {
  MainLikeDialog dialog;
  Open(dialog);
  const HWND window = dialog.GetSafeHwnd();
  ASSERT_NE(window, nullptr);
  // The thread gets a copy of the handle and never touches the dialog object.
  std::thread scan([window] {
    for (UINT message = 1040; message <= 1045; ++message) {
      // Both parameters depend on the message, so a mix-up would show: 1040 (0x410) carries 0x9410
      // and -1040. The negative value also checks that the sign survives.
      PostMessage(window, message, 0x9000 + message, -static_cast<LPARAM>(message));
    }
    // Posted last, it serves as the end mark: once the tap is counted, the six results before it
    // must have been handled.
    PostMessage(window, dialogs::WM_COMMAND, dialogs::MakeCommandParam(1003, dialogs::STN_CLICKED), 0);
  });
  scan.join();
  // Nothing is handled on the posting thread.
  EXPECT_TRUE(dialog.deliveries.empty());
  // Runs the event loop until the value fits or time is up; the posted messages are delivered in
  // here.
  QTRY_COMPARE(dialog.readerTaps, 1);
  ASSERT_EQ(dialog.deliveries.size(), 6u);
  for (size_t i = 0; i < dialog.deliveries.size(); ++i) {
    const Delivery& d = dialog.deliveries[i];
    const UINT expected = 1040 + static_cast<UINT>(i);
    EXPECT_EQ(d.message, expected);
    EXPECT_EQ(d.wParam, 0x9000 + expected);
    EXPECT_EQ(d.lParam, -static_cast<LPARAM>(expected));
    EXPECT_TRUE(d.onUiThread);
  }
}

TEST_F(DialogMessages, ManyPostersAtOnceLoseNothing) {
  MainLikeDialog dialog;
  Open(dialog);
  const HWND window = dialog.GetSafeHwnd();
  constexpr int kEach = 500;
  auto poster = [window](WPARAM tag) {
    for (int i = 0; i < kEach; ++i) PostMessage(window, kCardRead, tag, i);
  };
  std::thread first(poster, 1);
  std::thread second(poster, 2);
  first.join();
  second.join();
  QTRY_COMPARE(dialog.deliveries.size(), static_cast<size_t>(2 * kEach));
  // Indexed by the poster's tag, 1 or 2; slot 0 is unused. The ASSERT below keeps other values
  // from indexing past the end.
  LPARAM next[3] = {0, 0, 0};
  for (const Delivery& d : dialog.deliveries) {
    ASSERT_TRUE(d.wParam == 1 || d.wParam == 2);
    // The two posters may interleave in any way, but the numbers of each must run 0, 1, 2 and so
    // on without a gap.
    EXPECT_EQ(d.lParam, next[d.wParam]++) << "each poster's order is kept";
  }
}

TEST_F(DialogMessages, AWindowThatIsGoneTakesNoMoreMessages) {
  auto dialog = std::make_unique<MainLikeDialog>();
  Open(*dialog);
  // Copied while the window exists, since the dialog gives no handle after DestroyWindow.
  const HWND window = dialog->GetSafeHwnd();
  // Accepted and waiting: no event loop runs between this post and the destruction.
  ASSERT_EQ(PostMessage(window, kCardRead, 0, 0), TRUE);
  dialog->DestroyWindow();  // before the message was handled
  EXPECT_EQ(PostMessage(window, kCardRead, 0, 0), FALSE);
  EXPECT_EQ(dialog->PostMessage(kCardRead), FALSE);
  QCoreApplication::processEvents();
  EXPECT_TRUE(dialog->deliveries.empty());
  // Now the dialog object is gone as well, not just its window.
  dialog.reset();
  QCoreApplication::processEvents();  // a drain scheduled for the dialog finds nobody
}

TEST_F(DialogMessages, SentMessagesAreHandledAtOnce) {
  MainLikeDialog dialog;
  Open(dialog);
  EXPECT_EQ(dialog.SendMessage(1044, 0xFF0000, 0), 0);
  // No event loop has run since the send, so the handler was called within SendMessage. The
  // returned 0 would not prove it, as an unhandled message gives 0 too.
  ASSERT_EQ(dialog.deliveries.size(), 1u);
  EXPECT_EQ(dialog.deliveries[0].wParam, 0xFF0000u);
  EXPECT_EQ(dialog.SendMessage(WM_USER + 99), 0) << "no handler, no harm";
}

TEST_F(DialogMessages, ModalDialogEndsWithTheButtonsResultAndLetsGoOfItsWindow) {
  struct Case {
    const char* how;
    std::function<void(SettingsLikeDialog&)> end;
    intptr_t result;
  };
  // Enter is pressed on a check box to show that the default button answers from elsewhere. The
  // close button means Cancel here because this caption has no OK button.
  const std::vector<Case> cases = {
      {"OK button", [](SettingsLikeDialog& d) { QTest::mouseClick(d.GetDlgItem(dialogs::IDOK), Qt::LeftButton); },
       dialogs::IDOK},
      {"Cancel button",
       [](SettingsLikeDialog& d) { QTest::mouseClick(d.GetDlgItem(dialogs::IDCANCEL), Qt::LeftButton); },
       dialogs::IDCANCEL},
      {"Escape", [](SettingsLikeDialog& d) { QTest::keyClick(d.dialogWidget(), Qt::Key_Escape); }, dialogs::IDCANCEL},
      {"Enter", [](SettingsLikeDialog& d) { QTest::keyClick(d.GetDlgItem(1011), Qt::Key_Return); }, dialogs::IDOK},
      {"close button", [](SettingsLikeDialog& d) { d.dialogWidget()->close(); }, dialogs::IDCANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    SettingsLikeDialog dialog;
    dialog.seconds = 6;
    // Scheduled before DoModal, which blocks; the timer fires inside its loop, when the window
    // exists.
    QTimer::singleShot(0, [&] {
      dialog.GetDlgItem(1010)->setFocus();
      qobject_cast<QLineEdit*>(dialog.GetDlgItem(1010))->setText(QStringLiteral("9"));
      c.end(dialog);
    });
    EXPECT_EQ(dialog.DoModal(), c.result);
    // The edit holds "9" in every case. OK brings it into the field, the ways that cancel leave
    // the 6 set before.
    EXPECT_EQ(dialog.seconds, c.result == dialogs::IDOK ? 9u : 6u);
    EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);
    EXPECT_EQ(dialog.dialogWidget(), nullptr);
  }
}

// Both attempts run within one DoModal: 11 is refused and the window stays, 10 is accepted and
// ends the loop.
TEST_F(DialogMessages, AModalDialogRefusingOkKeepsRunning) {
  SettingsLikeDialog dialog;
  QTimer::singleShot(0, [&] {
    qobject_cast<QLineEdit*>(dialog.GetDlgItem(1010))->setText(QStringLiteral("11"));
    QTest::mouseClick(dialog.GetDlgItem(dialogs::IDOK), Qt::LeftButton);
    EXPECT_TRUE(dialog.dialogWidget()->isVisible());
    qobject_cast<QLineEdit*>(dialog.GetDlgItem(1010))->setText(QStringLiteral("10"));
    QTest::mouseClick(dialog.GetDlgItem(dialogs::IDOK), Qt::LeftButton);
  });
  EXPECT_EQ(dialog.DoModal(), dialogs::IDOK);
  EXPECT_EQ(boxes, QStringList{QStringLiteral("Please enter an integer between 1 and 10.")});
  EXPECT_EQ(dialog.seconds, 10u);
}

// The same close() that cancels the settings dialog gives IDOK here, because the template has
// kCaptionOkButton.
TEST_F(DialogMessages, TheCaptionOkButtonEndsWithOk) {
  MainLikeDialog dialog;
  QTimer::singleShot(0, [&] { dialog.dialogWidget()->close(); });
  EXPECT_EQ(dialog.DoModal(), dialogs::IDOK);
}

TEST_F(DialogMessages, ASecondDialogRunsModallyOverTheFirstWhileMessagesKeepComing) {
  MainLikeDialog main;
  intptr_t settingsResult = 0;
  QWidget* settingsParent = nullptr;
  // Runs inside the click on 1002, so the second modal loop is nested in a handler of the first
  // dialog.
  main.onSettings = [&] {
    SettingsLikeDialog settings(&main);
    QTimer::singleShot(0, [&] {
      settingsParent = settings.dialogWidget()->parentWidget();
      // A scan result arrives while the settings are open.
      PostMessage(main.GetSafeHwnd(), kCardRead, 1, 2);
      // Cancel waits for another turn of the inner loop, so the settings are still open when the
      // result is posted.
      QTimer::singleShot(0, [&] { QTest::mouseClick(settings.GetDlgItem(dialogs::IDCANCEL), Qt::LeftButton); });
    });
    settingsResult = settings.DoModal();
  };
  QTimer::singleShot(0, [&] {
    QTest::mouseClick(main.GetDlgItem(1002), Qt::LeftButton);
    // Reached after mouseClick returns, and that is after the settings' DoModal has ended; the
    // dialogs close from the inside out.
    main.EndDialog(dialogs::IDOK);
  });
  EXPECT_EQ(main.DoModal(), dialogs::IDOK);
  EXPECT_EQ(settingsResult, dialogs::IDCANCEL);
  // Compared with null alone, since the widget of main no longer exists at this point.
  EXPECT_NE(settingsParent, nullptr);
  ASSERT_EQ(main.deliveries.size(), 1u);
  EXPECT_EQ(main.deliveries[0].message, kCardRead);
}

TEST_F(DialogMessages, AHandlerMayDestroyItsOwnWindow) {
  class SelfClosing : public CDialog {
   public:
    SelfClosing() : CDialog(MainLikeTemplate()) {
      MapCommand(1003, &SelfClosing::Close, dialogs::STN_CLICKED);
      MapCommand(1001, &SelfClosing::Close);
    }
    // Called while the clicked control is still handling its event, so the handle goes at once but
    // the widget may have to live on until that event is done.
    void Close() { DestroyWindow(); }
  } dialog;
  // One object goes through both rounds, which also shows that a dialog can be created again after
  // its window was destroyed.
  for (int id : {1003, 1001}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(dialog.Create());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.dialogWidget()));
    // Turns null when the widget is deleted, which may happen later than the return of the
    // handler.
    QPointer<QWidget> window = dialog.dialogWidget();
    QWidget* control = dialog.GetDlgItem(id);
    if (id == 1003) {
      QTest::mouseClick(control, Qt::LeftButton);
    } else {
      qobject_cast<QAbstractButton*>(control)->click();
    }
    EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);
    EXPECT_EQ(dialog.dialogWidget(), nullptr);
    QTRY_VERIFY(window.isNull());
  }
}

TEST_F(DialogMessages, NoTemplateNoDialog) {
  dialogs::CDialog missing(4711);
  // -1 cannot be mistaken for a button's result; Create reports the same lack of a template with
  // FALSE.
  EXPECT_EQ(missing.DoModal(), -1);
  EXPECT_EQ(missing.Create(), FALSE);

  dialogs::DialogTemplate registered = MainLikeTemplate();
  registered.id = 4712;
  dialogs::RegisterDialogTemplate(registered);
  dialogs::CDialog found(4712);
  // 77 is no button's id: EndDialog hands any number through to DoModal unchanged.
  QTimer::singleShot(0, [&] { found.EndDialog(77); });
  EXPECT_EQ(found.DoModal(), 77);
}

}  // namespace
}  // namespace corvane::dialogs
