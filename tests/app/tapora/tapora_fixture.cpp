/*
 * Gives the Tapora tests a main dialog with real widgets, cut off from the machine's own devices,
 * sounds and message boxes. SetUp resets the stored settings, makes a temporary folder, points the
 * environment variables into it and installs recorders; TearDown closes the dialog before it takes
 * the rest away. In between, a test opens the dialog, finds controls by the number in their
 * "dialogsId" property, taps them and reads back texts, boxes and sounds. The scan and settings
 * helpers need an open dialog, and a scan finds a reader only after StartSimulator.
 */
#include "tests/app/tapora/tapora_fixture.h"

#include <QCheckBox>
#include <QPoint>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "app/tapora/tapora_templates.h"
#include "dialogs/controls.h"
#include "scan/text.h"
#include "util/temp_dir.h"

namespace corvane::test {

// The length is passed along because a view need not end in a zero.
QString Text(std::u16string_view text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }

// Searches the whole widget tree and returns the first match, so for an id used more than once,
// such as IDC_STATIC, it finds just one of the controls.
QWidget* ControlOf(QWidget* dialog, int id) {
  if (dialog == nullptr) return nullptr;
  for (QWidget* child : dialog->findChildren<QWidget*>()) {
    const QVariant value = child->property("dialogsId");
    // A widget without the property gives an invalid value whose toInt is 0, so without isValid it
    // would be taken for a control with id 0.
    if (value.isValid() && value.toInt() == id) return child;
  }
  return nullptr;
}

// A missing control gives a null string, which compares equal to an empty text.
QString ControlTextOf(QWidget* dialog, int id) {
  QWidget* control = ControlOf(dialog, id);
  return control != nullptr ? corvane::dialogs::ControlText(control) : QString();
}

void Tap(QWidget* widget) {
  // A missing control is recorded as a failure and the test goes on, instead of crashing in the
  // click.
  if (widget == nullptr) {
    ADD_FAILURE() << "no such control";
    return;
  }
  // Check boxes and radio buttons take taps on their box and text only, at
  // the left; anything else anywhere inside.
  QPoint point = widget->rect().center();
  if (qobject_cast<QCheckBox*>(widget) != nullptr || qobject_cast<QRadioButton*>(widget) != nullptr) {
    // Half the height from the left edge is the middle of the box. In a check box 120 wide and 20
    // high the tap goes to x 10 instead of 59; min keeps the centre for a very narrow one.
    point.setX(std::min(widget->height() / 2, point.x()));
  }
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, point);
}

void ExpectControls(const corvane::dialogs::CDialog& dialog, const std::vector<ControlRow>& rows) {
  const auto& controls = dialog.controlsInOrder();
  // Has to stop the check on a difference, because the loop reads both lists with the same index.
  ASSERT_EQ(controls.size(), rows.size());
  const corvane::dialogs::DialogUnits units = corvane::dialogs::DialogUnitsOf(dialog.dialogWidget()->font());
  std::vector<QWidget*> focusable;
  for (size_t i = 0; i < rows.size(); ++i) {
    const ControlRow& row = rows[i];
    QWidget* control = controls[i].data();
    const testing::ScopedTrace trace(__FILE__, __LINE__, testing::Message() << "control " << i << ", id " << row.id);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->property("dialogsKind").toInt(), static_cast<int>(row.kind));
    EXPECT_EQ(control->property("dialogsId").toInt(), row.id);
    if (row.kind != corvane::dialogs::ControlKind::kBitmap) {
      EXPECT_EQ(corvane::dialogs::ControlText(control), Text(row.text));
    }
    const QRect place = units.ToPixels(row.x, row.y, row.cx, row.cy);
    if (row.kind == corvane::dialogs::ControlKind::kComboBox) {
      EXPECT_EQ(control->geometry().topLeft(), place.topLeft());
      EXPECT_EQ(control->width(), place.width());
      EXPECT_LE(control->height(), place.height());
    } else {
      EXPECT_EQ(control->geometry(), place);
    }
    if (control->focusPolicy() != Qt::NoFocus) focusable.push_back(control);
  }
  // Tab order is template order.
  for (size_t i = 0; i + 1 < focusable.size(); ++i) {
    // The last control has no successor to check, and i + 1 in the condition also keeps an empty
    // list out of the loop. The focus chain is a ring, so the walk below ends at the latest back
    // at its start, which then fails the comparison.
    QWidget* next = focusable[i]->nextInFocusChain();
    // Parts of a control (a combo box's edit field) and unfocusable controls are passed over.
    while (next != nullptr && next != focusable[i] &&
           std::find(focusable.begin(), focusable.end(), next) == focusable.end()) {
      next = next->nextInFocusChain();
    }
    EXPECT_EQ(next, focusable[i + 1]) << "after focusable control " << i;
  }
}

void TaporaTest::SetUp() {
  corvane::tapora::RegisterTaporaTemplates();
  corvane::tapora::RegisterTaporaResources();
  // These settings live outside the fixture, so they are reset here and again in TearDown to keep
  // one test's changes out of the next.
  corvane::scan::StoreScanSettings(corvane::scan::kInitialScanSettings);
  Spy().Reset();

  std::error_code error;
  directory_ = corvane::util::MakeTempDir("tapora-test", error);
  ASSERT_FALSE(directory_.empty()) << error.message();
  std::filesystem::create_directories(directory_ / "CardData");
  // Trigger presses come through this socket when the trigger library is there.
  trigger_socket_ = directory_ / "trigger.sock";
  setenv("CORVANE_TRIGGER_SOCKET", trigger_socket_.c_str(), 1);
  // Until a simulator runs, the library finds no reader.
  std::filesystem::create_directories(directory_ / "no-devices");
  // setenv copies the string, so the temporary path may go at the end of the line.
  setenv("CORVANE_DEVICES", (directory_ / "no-devices").c_str(), 1);

  // The recorder holds this, so it has to be replaced before the fixture is destroyed. The lock is
  // the one SoundsPlayed takes, so the list cannot change while it is copied.
  previous_player_ = corvane::dialogs::SetSoundPlayer([this](const QString& path) {
    std::lock_guard lock(sound_mutex_);
    sounds_.push_back(path);
    return true;
  });
  // Answers OK at once, so a message box never blocks the test, and keeps the texts in the order
  // they came.
  previous_boxes_ = corvane::dialogs::SetMessageBoxHandler([this](QWidget*, const QString& text, uint32_t) {
    boxes_.push_back(text);
    return corvane::dialogs::IDOK;
  });
}

// The dialog goes first, while the simulator still runs and the recorders are still in place. The
// folder is removed once both are gone.
void TaporaTest::TearDown() {
  CloseMainDialog();
  sim_.reset();
  corvane::dialogs::SetSoundPlayer(previous_player_);
  corvane::dialogs::SetMessageBoxHandler(previous_boxes_);
  unsetenv("CORVANE_TRIGGER_SOCKET");
  std::error_code error;
  // The overload with an error code does not throw, so a folder that cannot be removed does not
  // fail the test.
  if (!directory_.empty()) std::filesystem::remove_all(directory_, error);
  corvane::scan::StoreScanSettings(corvane::scan::kInitialScanSettings);
}

bool TaporaTest::StartSimulator(const std::string& scenario) {
  sim_ =
      std::make_unique<corvane::test::SimProcess>(scenario.empty() ? std::string() : corvane::test::Scenario(scenario));
  if (!sim_->ok()) {
    ADD_FAILURE() << "corvane-sim did not start: " << sim_->log();
    return false;
  }
  setenv("CORVANE_DEVICES", sim_->devices().c_str(), 1);
  return true;
}

void TaporaTest::OpenMainDialog() {
  dialog_ = std::make_unique<ObservedDialog>(QString::fromStdString(directory_.string() + "/").toStdU16String());
  ASSERT_NE(dialog_->Create(), FALSE);
  ASSERT_NE(dialog_->dialogWidget(), nullptr);
}

void TaporaTest::CloseMainDialog() {
  // Lets TearDown run after a test that closed the dialog itself or never opened one.
  if (dialog_ == nullptr) return;
  dialog_->DestroyWindow();
  dialog_->CloseLibrary();
  dialog_.reset();
}

bool TaporaTest::WaitUntilIdle(int timeoutMs) {
  // qWaitFor handles events while it waits, so the dialog can take in the result. A session that
  // does not exist yet counts as not finished, and running out of time gives false.
  return QTest::qWaitFor([this] { return dialog_->session() != nullptr && !dialog_->session()->busy(); }, timeoutMs);
}

bool TaporaTest::Scan() {
  TapControl(corvane::tapora::IDC_READER_ICON);
  // Checked before waiting: with an idle session WaitUntilIdle would return true at once, and a
  // tap that started nothing would pass for a finished scan.
  if (!dialog_->session()->busy()) {
    ADD_FAILURE() << "the tap started no scan; report: " << Report().toStdString();
    return false;
  }
  return WaitUntilIdle();
}

bool TaporaTest::ReaderIconShown() const { return Control(corvane::tapora::IDC_READER_ICON)->isVisible(); }
bool TaporaTest::BusyIconShown() const { return Control(corvane::tapora::IDC_BUSY_ICON)->isVisible(); }

void TaporaTest::WithSettingsDialog(const std::function<void(QDialog*)>& drive) {
  bool opened = false;
  // Queued before the tap, because the tap returns only when the modal dialog has closed. The
  // timer fires inside that dialog's own event loop and runs drive there.
  QTimer::singleShot(0, dialog_->dialogWidget(), [&] {
    auto* settings = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (settings == nullptr) return;
    opened = true;
    drive(settings);
    // Ends the dialog's event loop; with the dialog left open, the tap below would not return.
    if (settings->isVisible()) Tap(ControlOf(settings, corvane::dialogs::IDCANCEL));
  });
  TapControl(corvane::tapora::IDC_SETTINGS_ICON);
  EXPECT_TRUE(opened) << "the settings icon opened no modal dialog";
}

void TaporaTest::WriteCardTextFile(const std::string& bytes) {
  // The file is named after the serial number of the card last read, so a scan has to come first.
  const std::u16string_view serial = corvane::scan::TextOf(corvane::scan::TheScannedCard().serialText);
  ASSERT_FALSE(serial.empty()) << "read a card first";
  const std::filesystem::path file = directory_ / "CardData" / (Text(serial).toStdString() + ".txt");
  std::ofstream out(file, std::ios::binary);
  out << bytes;
  ASSERT_TRUE(out.good());
}

std::vector<QString> TaporaTest::SoundsPlayed() const {
  std::lock_guard lock(sound_mutex_);
  return sounds_;
}

void TaporaTest::SetSettings(const std::function<void(corvane::scan::ScanSettings&)>& change) {
  // Starts from the current settings, so whatever change leaves alone keeps its value.
  corvane::scan::ScanSettings settings = corvane::scan::CurrentScanSettings();
  change(settings);
  corvane::scan::StoreScanSettings(settings);
}

}  // namespace corvane::test
