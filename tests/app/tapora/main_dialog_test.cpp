// The main dialog against corvane-sim: the greeting, scans by tap, the
// result texts, the report's first line clear of the banner, taps while a
// scan runs, a library that fails to open.
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>
#include <ostream>
#include <vector>

#include "dialogs/controls.h"
#include "scan/scanned_card.h"
#include "scan/text.h"
#include "tests/app/tapora/tapora_fixture.h"

namespace corvane::test {
namespace {

using corvane::scan::TextOf;
using corvane::scan::TheScannedCard;

// Checks the window as it stands after opening, before any tap.
TEST_F(TaporaTest, FirstStartShowsTheGreetingWithTheReaderIcon) {
  OpenMainDialog();
  QDialog* window = dialog_->dialogWidget();
  EXPECT_EQ(window->windowTitle(), QStringLiteral("RFID Demo"));
  EXPECT_EQ(Report(), Text(corvane::tapora::kGreeting));
  EXPECT_TRUE(ReaderIconShown());
  EXPECT_FALSE(BusyIconShown());
  EXPECT_FALSE(dialog_->session()->busy());
  EXPECT_FALSE(dialog_->session()->libraryReady());
  // The greeting is what the user reads first: no control has the focus.
  QWidget* focused = window->focusWidget();
  // Either form of "no control" is accepted. The message is evaluated only on failure, and then
  // focused is not null.
  EXPECT_TRUE(focused == nullptr || focused == window) << focused->metaObject()->className();
  EXPECT_FALSE(window->windowIcon().isNull());
  EXPECT_EQ(corvane::dialogs::ControlText(Control(corvane::tapora::IDC_SCAN_ISO15693)),
            QStringLiteral("Scan for ISO 15693 cards"));
  // Nothing is opened before the first scan.
  EXPECT_EQ(Spy().inits, 0);
}

// Compares each control with its template entry by kind, id, text and rectangle in dialog units.
TEST_F(TaporaTest, MainDialogControlsFollowTheTemplate) {
  using corvane::dialogs::ControlKind;
  OpenMainDialog();
  QDialog* window = dialog_->dialogWidget();
  EXPECT_EQ(window->font().pointSize(), 8);
  // Dialog units scale with the font, so the expected pixel size is worked out from the window's
  // own font and not written down as a number.
  EXPECT_EQ(window->size(), corvane::dialogs::DialogUnitsOf(window->font()).ToPixels(0, 0, 162, 182).size());
  // The reader and busy icons share one rectangle; which of them is visible tells the state of the
  // scan.
  ExpectControls(
      *dialog_,
      {
          {ControlKind::kBitmap, corvane::dialogs::IDC_STATIC, u"", 7, 4, 148, 30},
          {ControlKind::kEdit, corvane::tapora::IDC_REPORT, corvane::tapora::kGreeting, 5, 19, 152, 101},
          {ControlKind::kCheckBox, corvane::tapora::IDC_SCAN_ISO15693, u"Scan for ISO 15693 cards", 5, 126, 152, 10},
          {ControlKind::kBitmap, corvane::tapora::IDC_SETTINGS_ICON, u"", 30, 142, 32, 30},
          {ControlKind::kBitmap, corvane::tapora::IDC_READER_ICON, u"", 106, 142, 32, 30},
          {ControlKind::kBitmap, corvane::tapora::IDC_BUSY_ICON, u"", 106, 142, 32, 30},
      });
  auto* report = qobject_cast<QPlainTextEdit*>(Control(corvane::tapora::IDC_REPORT));
  ASSERT_NE(report, nullptr);
  EXPECT_FALSE(report->isReadOnly());
  EXPECT_EQ(report->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  // Taps on the busy icon have no handler: nothing starts, nothing changes.
  TapControl(corvane::tapora::IDC_BUSY_ICON);
  EXPECT_EQ(Spy().inits, 0);
  EXPECT_EQ(Report(), Text(corvane::tapora::kGreeting));
}

// The template's layout in dialog units, kept when the screen turns.
TEST_F(TaporaTest, LayoutFollowsTheTemplateAndSurvivesASizeChange) {
  OpenMainDialog();
  QDialog* window = dialog_->dialogWidget();
  const corvane::dialogs::DialogUnits units = corvane::dialogs::DialogUnitsOf(window->font());
  EXPECT_EQ(window->size(), units.ToPixels(0, 0, 162, 182).size());
  EXPECT_EQ(Control(corvane::tapora::IDC_REPORT)->geometry(), units.ToPixels(5, 19, 152, 101));
  EXPECT_EQ(Control(corvane::tapora::IDC_READER_ICON)->geometry(), Control(corvane::tapora::IDC_BUSY_ICON)->geometry());

  // Geometry is noted in control order, so a changed position and a changed order would both show
  // in the comparison.
  std::vector<QRect> before;
  for (const auto& control : dialog_->controlsInOrder()) before.push_back(control->geometry());
  // Width and height are swapped. The controls are expected to stay where the template put them
  // instead of following the new shape.
  window->resize(window->height(), window->width());  // a rotated screen
  // Lets the events caused by the resize be handled before the positions are read again.
  QApplication::processEvents();
  std::vector<QRect> after;
  for (const auto& control : dialog_->controlsInOrder()) after.push_back(control->geometry());
  EXPECT_EQ(after, before);
}

TEST_F(TaporaTest, SoundAndFolderPathsAreBesideTheProgram) {
  OpenMainDialog();
  const std::string folder = directory_.string() + "/";
  // The folder text ends in a slash, which is why a file name can be appended to it directly.
  EXPECT_EQ(Text(dialog_->applicationDirectory()).toStdString(), folder);
  EXPECT_EQ(Text(dialog_->soundPath()).toStdString(), folder + "RFIDDetect.wav");

  // The program's own folder: where /proc/self/exe lies.
  const std::string program = std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/";
  EXPECT_EQ(Text(corvane::tapora::ProgramDirectory()).toStdString(), program);

  // Folder names outside the basic plane keep their characters.
  EXPECT_EQ(corvane::tapora::DirectoryOf(L"/opt/caf\u00E9 \U0001F600/Tapora"), u"/opt/caf\u00E9 \U0001F600/");
  // Without a slash there is no folder part to cut off, and the text comes back whole.
  EXPECT_EQ(corvane::tapora::DirectoryOf(L"Tapora"), u"Tapora");
}

// Chooses whether the ISO 15693 box is ticked before the scan.
struct CardCase {
  const char* name;
  bool iso15693;
};
void PrintTo(const CardCase& c, std::ostream* os) { *os << c.name; }

class CardReadTest : public TaporaTest, public ::testing::WithParamInterface<CardCase> {};

// Follows one scan from tap to report, then a second one to see what is reused.
TEST_P(CardReadTest, ATapReadsTheDefaultCard) {
  ASSERT_TRUE(StartSimulator());
  OpenMainDialog();
  // The box has to be ticked before the reader icon is tapped for this scan to use it.
  if (GetParam().iso15693) Tap(Control(corvane::tapora::IDC_SCAN_ISO15693));

  TapControl(corvane::tapora::IDC_READER_ICON);
  // The busy state is looked at before WaitUntilIdle. The next checks hold only while the scan
  // runs, so the test stops here if it never started.
  ASSERT_TRUE(dialog_->session()->busy());
  EXPECT_TRUE(BusyIconShown());
  EXPECT_FALSE(ReaderIconShown());
  EXPECT_EQ(Report(), QStringLiteral("\r\n Place card near reader..."));
  ASSERT_TRUE(WaitUntilIdle());

  // Read only after the scan is idle, since the result in TheScannedCard is shared with it.
  const QString report = Text(TextOf(TheScannedCard().reportText));
  const QString serial = Text(TextOf(TheScannedCard().serialText));
  // contains() is true for an empty string, so the serial check further down would prove nothing
  // without this.
  EXPECT_FALSE(serial.isEmpty());
  EXPECT_EQ(Report(), report);
  EXPECT_TRUE(report.contains(serial)) << report.toStdString();
  EXPECT_NE(report, QStringLiteral("\r\n No card detected"));
  EXPECT_TRUE(ReaderIconShown());
  EXPECT_FALSE(BusyIconShown());
  // Exactly one sound, by its full path: a card that was read beeps once.
  EXPECT_EQ(SoundsPlayed(), std::vector<QString>{QString::fromStdString(directory_.string() + "/RFIDDetect.wav")});
  EXPECT_EQ(Spy().inits, 1);

  // The next tap scans again on the library already open.
  ASSERT_TRUE(Scan());
  EXPECT_EQ(Report(), Text(TextOf(TheScannedCard().reportText)));
  EXPECT_EQ(SoundsPlayed().size(), 2u);
  // Still 1 after two scans: the session keeps the library open between them.
  EXPECT_EQ(Spy().inits, 1);
}

INSTANTIATE_TEST_SUITE_P(Technologies, CardReadTest,
                         ::testing::Values(CardCase{"CalypsoTypeB", false}, CardCase{"Iso15693Tag", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Which steps to run before looking at the report, and which first line they should lead to.
struct FirstLineCase {
  const char* name;
  bool scan;
  bool iso15693;
  const char* card_text_file;  // replaces the report when not null
  const char16_t* first_line;  // the report's first line with text
};
void PrintTo(const FirstLineCase& c, std::ostream* os) { *os << c.name; }

class FirstLineTest : public TaporaTest, public ::testing::WithParamInterface<FirstLineCase> {};

// Rows of image, from top to bottom inclusive, with a dark (ink) pixel in
// the columns of columns.
std::vector<int> InkRows(const QImage& image, const QRect& columns, int top, int bottom) {
  std::vector<int> rows;
  // Both loops clamp their range to the image, so pixel() is not asked for a point outside it. A
  // band wholly outside the image gives an empty result.
  for (int y = std::max(0, top); y <= std::min(bottom, image.height() - 1); ++y) {
    for (int x = std::max(0, columns.left()); x <= std::min(columns.right(), image.width() - 1); ++x) {
      if (qGray(image.pixel(x, y)) < 128) {
        // One dark pixel is enough for a row, so the rest of it is skipped and each row appears
        // once, in rising order.
        rows.push_back(y);
        break;
      }
    }
  }
  return rows;
}

// The template lays the report box over the lower part of the banner's
// control. What a report says first (the greeting, the card's technology,
// a card text file without an empty line to begin with) is drawn wholly
// below the banner's picture, and nothing in the window covers it.
TEST_P(FirstLineTest, IsDrawnWhollyBelowTheBanner) {
  const FirstLineCase& c = GetParam();
  if (c.scan) {
    ASSERT_TRUE(StartSimulator());
  }
  OpenMainDialog();
  if (c.iso15693) Tap(Control(corvane::tapora::IDC_SCAN_ISO15693));
  if (c.scan) {
    ASSERT_TRUE(Scan());
  }
  // The first scan comes before this because the file is named after the serial text of the card
  // that was read. The second scan then picks the file up.
  if (c.card_text_file != nullptr) {
    WriteCardTextFile(c.card_text_file);
    ASSERT_TRUE(Scan());
  }
  QWidget* window = dialog_->dialogWidget();
  auto* report = qobject_cast<QPlainTextEdit*>(Control(corvane::tapora::IDC_REPORT));
  ASSERT_NE(report, nullptr);
  // The banner has only the shared IDC_STATIC id, so it is found by position: it is the first
  // control of the template.
  const auto* banner = qobject_cast<const QLabel*>(dialog_->controlsInOrder().front().data());
  ASSERT_NE(banner, nullptr);
  // The test makes sense only while the box reaches over the banner's control. Without that
  // overlap the line would be clear of it in any case.
  ASSERT_LT(report->geometry().top(), banner->geometry().bottom()) << "the template's overlap is gone";

  // Reports begin with a line break, so the first block can be empty. The loop moves on to the
  // first block with visible text, or past the end when there is none.
  QTextBlock block = report->document()->begin();
  while (block.isValid() && block.text().trimmed().isEmpty()) block = block.next();
  ASSERT_TRUE(block.isValid()) << Report().toStdString();
  EXPECT_EQ(block.text().trimmed(), Text(c.first_line)) << Report().toStdString();

  // The line's band, as the box lays it out (a text cursor at its start is
  // as high as the line), in the box's own pixels.
  const QPoint text_origin = report->viewport()->mapTo(report, QPoint(0, 0));
  // cursorRect answers in viewport coordinates, so the viewport's origin in the box is added next.
  // With an origin of 1 and a cursor top of 20, the band starts at row 21.
  const QRect laid_out = report->cursorRect(QTextCursor(block));
  const int band_top = text_origin.y() + laid_out.top();
  const int band_bottom = text_origin.y() + laid_out.bottom();
  // Limits the search to the text area. The frame and the scroll bar lie outside the viewport, and
  // their dark pixels would otherwise count as ink.
  const QRect columns(text_origin.x(), 0, report->viewport()->width(), report->height());

  // Lets outstanding layout and paint events finish, so that both pictures show the same state.
  QApplication::processEvents();
  // The box is drawn by itself here, without the window's other controls. The second picture holds
  // everything as the user sees it, and the difference between the two reveals a covering control.
  const QImage alone = report->grab().toImage();
  const QImage shown = window->grab().toImage();
  const std::vector<int> ink = InkRows(alone, columns, band_top, band_bottom);
  // With no ink there would be no front() to read below, and the comparison would pass without
  // looking at a pixel.
  ASSERT_FALSE(ink.empty()) << "the box draws no pixel of the line between rows " << band_top << " and " << band_bottom;

  // In device pixels, as the images count them.
  const int banner_bottom = static_cast<int>(
      (banner->geometry().top() + banner->pixmap().deviceIndependentSize().height()) * shown.devicePixelRatio() - 1);
  // Translates a point of the box into the window's coordinates, which ties the rows and columns
  // of one picture to the other.
  const QPoint offset = report->mapTo(window, QPoint(0, 0));
  // banner_bottom is the picture's last row, not the control's. With a ratio of 1, a top of 10 and
  // a height of 48 it is 10 + 48 - 1 = 57, so the ink must start at row 58 or lower.
  EXPECT_GT(ink.front() + offset.y(), banner_bottom)
      << "the line's top row " << ink.front() + offset.y() << " is not below the banner's bottom " << banner_bottom;
  // In the window the line looks as the box draws it: nothing lies over it.
  int covered = 0;
  for (const int y : ink) {
    for (int x = columns.left(); x <= columns.right(); ++x) {
      // Compares the whole width of each ink row, background included, so a control that covers
      // only part of the line is noticed too.
      if (alone.pixel(x, y) != shown.pixel(x + offset.x(), y + offset.y())) ++covered;
    }
  }
  EXPECT_EQ(covered, 0) << "pixels of the line differ in the window";
}

// The greeting needs neither simulator nor scan. CardTextFile begins directly with text, without
// the empty line of the other reports, which makes it the case where the first line sits highest.
INSTANTIATE_TEST_SUITE_P(
    Reports, FirstLineTest,
    ::testing::Values(FirstLineCase{"Greeting", false, false, nullptr, u"To scan, place card near reader."},
                      FirstLineCase{"TypeB", true, false, nullptr, u"ISO/IEC 14443 Type B"},
                      FirstLineCase{"Iso15693", true, true, nullptr, u"ISO 15693"},
                      FirstLineCase{"CardTextFile", true, false, "Season ticket\r\nZone 1-3", u"Season ticket"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TaporaTest, NoCardInTheField) {
  ASSERT_TRUE(StartSimulator("empty.json"));
  // Limits the search to one second, because with no card in the field the scan would otherwise go
  // on for the time in the settings.
  SetSettings([](corvane::scan::ScanSettings& s) { s.maxScanTimeMs = 1000; });
  OpenMainDialog();
  ASSERT_TRUE(Scan());
  EXPECT_EQ(Report(), QStringLiteral("\r\n No card detected"));
  EXPECT_TRUE(ReaderIconShown());
  EXPECT_FALSE(BusyIconShown());
  // The sound belongs to a card that was found, so an empty field must stay silent.
  EXPECT_TRUE(SoundsPlayed().empty());
}

TEST_F(TaporaTest, NoIso15693TagInTheField) {
  ASSERT_TRUE(StartSimulator("empty.json"));
  OpenMainDialog();
  Tap(Control(corvane::tapora::IDC_SCAN_ISO15693));
  ASSERT_TRUE(Scan());
  // Only the fixed beginning is compared; the result and status numbers after it are left open
  // here and checked with chosen values in ResultTextTest.
  EXPECT_TRUE(Report().startsWith(QStringLiteral("\r\n No ISO 15693 detected.\r\n Result = ")))
      << Report().toStdString();
  EXPECT_TRUE(ReaderIconShown());
  EXPECT_TRUE(SoundsPlayed().empty());
}

// A window message with its two parameters and the text it should produce. lParam carries the
// result code; the low 16 bits of wParam carry the status, and for the not-found message the bits
// above them carry the flags.
struct ResultCase {
  const char* name;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  const char16_t* shown;
};
void PrintTo(const ResultCase& c, std::ostream* os) { *os << c.name; }

class ResultTextTest : public TaporaTest, public ::testing::WithParamInterface<ResultCase> {};

// The result messages as a scan thread posts them, to the dialog's window.
TEST_P(ResultTextTest, ShowsTheMessagesText) {
  OpenMainDialog();
  const ResultCase& c = GetParam();
  // Posting only queues the message, as it would from another thread. The text changes once the
  // event loop runs, which is why the next line waits and does not compare at once.
  ASSERT_TRUE(PostMessage(dialog_->GetSafeHwnd(), c.message, c.wParam, c.lParam));
  QTRY_COMPARE_WITH_TIMEOUT(Report(), QString::fromUtf16(c.shown), 10000);
  // The shared report text has to change together with the box, since both are read as the current
  // report.
  EXPECT_EQ(Text(TextOf(TheScannedCard().reportText)), QString::fromUtf16(c.shown));
  EXPECT_TRUE(ReaderIconShown());
  EXPECT_FALSE(BusyIconShown());
  EXPECT_TRUE(SoundsPlayed().empty());
}

// The result is shown in decimal and the status as four hex digits, with zeros kept: 0 becomes
// 0000. In NoIso15693Status, 0x12 shifted by 16 and joined with 0x6400 gives 0x126400, which is
// shown as 6400/12.
INSTANTIATE_TEST_SUITE_P(
    Messages, ResultTextTest,
    ::testing::Values(ResultCase{"DiscoverFailed", corvane::scan::kMsgScanFailed, 0x9000, -99,
                                 u"\r\n Discover returned -99, status=9000"},
                      ResultCase{"Iso15693Off", corvane::scan::kMsgIso15693Off, 0x6F00, -101,
                                 u"\r\n Enable ISO 15693 failed.\r\n Result = -101, Status = 6F00"},
                      ResultCase{"NoIso15693Flags", corvane::scan::kMsgIso15693NotFound, WPARAM{0xFF} << 16, 0,
                                 u"\r\n No ISO 15693 detected.\r\n Result = 0, Status = 0000/FF"},
                      ResultCase{"NoIso15693Status", corvane::scan::kMsgIso15693NotFound, (WPARAM{0x12} << 16) | 0x6400,
                                 3, u"\r\n No ISO 15693 detected.\r\n Result = 3, Status = 6400/12"},
                      ResultCase{"SelectFailed", corvane::scan::kMsgIso15693SelectFailed, 0x6F10, -2,
                                 u"\r\n ISO 15693 select failed.\r\n Result = -2, Status = 6F10"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TaporaTest, TapsWhileAScanRunsAreIgnored) {
  ASSERT_TRUE(StartSimulator("empty.json"));
  // An empty field and a limit of one second keep the scan running long enough for the extra taps,
  // yet short enough for a test.
  SetSettings([](corvane::scan::ScanSettings& s) { s.maxScanTimeMs = 1000; });
  OpenMainDialog();
  TapControl(corvane::tapora::IDC_READER_ICON);
  ASSERT_TRUE(dialog_->session()->busy());

  // A scan that started anew would clear the report box first.
  corvane::dialogs::SetControlText(Control(corvane::tapora::IDC_REPORT), u"typed by the user");
  // Neither icon may start a second scan: not the reader icon, which is hidden now, nor the busy
  // icon drawn in its place.
  TapControl(corvane::tapora::IDC_READER_ICON);
  TapControl(corvane::tapora::IDC_BUSY_ICON);
  EXPECT_EQ(Report(), QStringLiteral("typed by the user"));
  EXPECT_TRUE(BusyIconShown());

  ASSERT_TRUE(WaitUntilIdle());
  // The first scan is still alive after the taps and replaces the typed text with its own result.
  EXPECT_EQ(Report(), QStringLiteral("\r\n No card detected"));
  // The counters are read only after the thread has ended, so that a call made late in the scan is
  // included.
  ASSERT_TRUE(dialog_->session()->WaitForThread(30000));
  EXPECT_EQ(Spy().field_offs, 1) << "one scan, ended once";
  EXPECT_EQ(Spy().inits, 1);
}

TEST_F(TaporaTest, LibraryThatFailsToOpenIsTriedAgainOnTheNextTap) {
  OpenMainDialog();  // no reader device yet
  TapControl(corvane::tapora::IDC_READER_ICON);
  // The failure is reported during the tap itself, with no wait for a scan thread.
  EXPECT_EQ(Report(), QStringLiteral("\r\n CV_Init_Library() failed!"));
  EXPECT_FALSE(dialog_->session()->busy());
  EXPECT_FALSE(dialog_->session()->libraryReady());
  EXPECT_TRUE(ReaderIconShown());
  EXPECT_FALSE(BusyIconShown());
  // The spy counts an attempt before it knows the outcome, so the failed open is already 1 and the
  // successful one below makes it 2.
  EXPECT_EQ(Spy().inits, 1);

  ASSERT_TRUE(StartSimulator());
  // The same dialog is used again: the failed attempt must leave the session able to open the
  // library and scan.
  ASSERT_TRUE(Scan());
  EXPECT_EQ(Spy().inits, 2);
  EXPECT_TRUE(dialog_->session()->libraryReady());
  EXPECT_EQ(Report(), Text(TextOf(TheScannedCard().reportText)));
  // One sound for two taps, as the failed attempt played none.
  EXPECT_EQ(SoundsPlayed().size(), 1u);
}

TEST_F(TaporaTest, LibraryIsClosedOnceAfterTheRunningScan) {
  ASSERT_TRUE(StartSimulator("empty.json"));
  // Long enough for the scan to be still polling when the dialog is closed below.
  SetSettings([](corvane::scan::ScanSettings& s) { s.maxScanTimeMs = 2000; });
  OpenMainDialog();
  TapControl(corvane::tapora::IDC_READER_ICON);
  ASSERT_TRUE(dialog_->session()->busy());
  // Waits for the first reader command, so that the close falls into a scan at work and not into
  // one that is just starting. qWaitFor keeps the event loop running meanwhile.
  ASSERT_TRUE(QTest::qWaitFor([] { return Spy().discovers > 0; }, 10000));

  // The caption's button ends the dialog while the scan thread still polls.
  dialog_->dialogWidget()->close();
  // Closing the window ends the dialog at once, without waiting for the scan.
  EXPECT_TRUE(dialog_->ended());
  EXPECT_EQ(dialog_->result(), corvane::dialogs::IDOK);
  dialog_->DestroyWindow();
  // Called with the scan possibly still running. The counters that follow show the required order:
  // the scan's last command first, then the close, with no command overlapping or following it.
  dialog_->CloseLibrary();
  EXPECT_EQ(Spy().exits, 1);
  // These two counters stay 0 only if the scan thread was finished with the library before it was
  // closed.
  EXPECT_EQ(Spy().exits_during_command, 0);
  EXPECT_EQ(Spy().field_offs, 1) << "the scan ended its RF session before the library closed";
  EXPECT_EQ(Spy().commands_while_closed, 0);
  EXPECT_FALSE(dialog_->session()->libraryReady());

  // Closing again, and then destroying the dialog, must not reach the library a second time: exits
  // stays at 1.
  dialog_->CloseLibrary();
  dialog_.reset();
  EXPECT_EQ(Spy().exits, 1);
}

}  // namespace
}  // namespace corvane::test
