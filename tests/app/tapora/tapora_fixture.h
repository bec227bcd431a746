// Tapora's real dialogs on the offscreen platform against corvane-sim: a
// simulator per test, a folder standing for the program's own (sound path,
// CardData), the sound player and message boxes recorded instead of played
// and shown, and the library calls counted.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/tapora/main_dialog.h"
#include "app/tapora/resource_ids.h"
#include "dialogs/dialog.h"
#include "dialogs/message_box.h"
#include "dialogs/sound.h"
#include "dialogs/templates.h"
#include "scan/scan_settings.h"
#include "testing/sim_process.h"
#include "tests/app/tapora/library_spy.h"
#include "tests/scan/e2e/scenarios.h"

namespace corvane::test {

// The main dialog, counting the trigger messages it has handled so that a
// test knows when one that should start nothing has come and gone.
class ObservedDialog : public corvane::tapora::CTaporaDlg {
 public:
  explicit ObservedDialog(std::u16string directory) : CTaporaDlg(std::move(directory), nullptr) {}
  int triggerMessages() const { return trigger_messages_; }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    const LRESULT result = CTaporaDlg::WindowProc(message, wParam, lParam);
    if (message == corvane::tapora::kMsgTrigger) ++trigger_messages_;
    return result;
  }

 private:
  int trigger_messages_ = 0;
};

QString Text(std::u16string_view text);
// The text of a control of a dialog widget, found by its id.
QWidget* ControlOf(QWidget* dialog, int id);
QString ControlTextOf(QWidget* dialog, int id);
// A press and release of the primary button inside the widget, as a tap.
void Tap(QWidget* widget);

// One control of a dialog as its template gives it, in template order.
struct ControlRow {
  corvane::dialogs::ControlKind kind;
  int id;
  const char16_t* text;  // "" for pictures and empty edits
  int x, y, cx, cy;      // dialog units
};
// The dialog's controls are those rows, in that order: kind, id, text, place
// and size in the dialog font's units (a combo box's height includes its
// list, so only its field is placed), and the focus passes them in order.
void ExpectControls(const corvane::dialogs::CDialog& dialog, const std::vector<ControlRow>& rows);

class TaporaTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts corvane-sim with a scenario of tests/scan/scenarios ("" = the
  // simulator's built-in one) and points the library at it.
  bool StartSimulator(const std::string& scenario = "");
  // Makes and shows the main dialog (modeless, as the tests drive it).
  void OpenMainDialog();
  void CloseMainDialog();

  QWidget* Control(int id) const { return ControlOf(dialog_->dialogWidget(), id); }
  QString Report() const { return ControlTextOf(dialog_->dialogWidget(), corvane::tapora::IDC_REPORT); }
  void TapControl(int id) { Tap(Control(id)); }
  // Waits until the running scan's result has been shown.
  bool WaitUntilIdle(int timeoutMs = 30000);
  // Taps the reader icon and waits for the outcome; false when it never came.
  bool Scan();
  bool ReaderIconShown() const;
  bool BusyIconShown() const;

  // Opens the Settings dialog with a tap on its icon and runs drive on it
  // while it is shown; a dialog still open afterwards is cancelled.
  void WithSettingsDialog(const std::function<void(QDialog*)>& drive);

  void WriteCardTextFile(const std::string& bytes);

  std::vector<QString> SoundsPlayed() const;
  void SetSettings(const std::function<void(corvane::scan::ScanSettings&)>& change);

  std::filesystem::path directory_;  // stands for the program's folder
  std::filesystem::path trigger_socket_;
  std::unique_ptr<corvane::test::SimProcess> sim_;
  std::unique_ptr<ObservedDialog> dialog_;
  QStringList boxes_;

 private:
  mutable std::mutex sound_mutex_;
  std::vector<QString> sounds_;
  corvane::dialogs::SoundPlayer previous_player_;
  corvane::dialogs::MessageBoxHandler previous_boxes_;
};

}  // namespace corvane::test
