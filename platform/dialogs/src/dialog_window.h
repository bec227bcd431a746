// The Qt dialog behind a CDialog: turns closing, Escape and Enter into the
// commands IDOK and IDCANCEL of the owner's message map.
#pragma once

#include <QCloseEvent>
#include <QDialog>

namespace corvane::dialogs {

class CDialog;

class DialogWindow final : public QDialog {
 public:
  DialogWindow(CDialog& owner, QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags), owner_(owner) {}

  // Ends the dialog with result; only EndDialog calls it.
  void Finish(int result);

  void accept() override;
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  CDialog& owner_;
  bool finishing_ = false;
};

}  // namespace corvane::dialogs
