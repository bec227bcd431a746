/*
 * Shows a message box and returns the pressed button as an ID constant, either through a
 * replaceable handler or through a modal QMessageBox. Both AfxMessageBox overloads end in the one
 * with a parent, which settles the parent and asks the stored handler before it falls back to
 * ShowBox.
 */
#include "dialogs/message_box.h"

#include <QApplication>
#include <QMessageBox>

#include "dialogs/templates.h"

namespace corvane::dialogs {

namespace {

MessageBoxHandler& Handler() {
  static MessageBoxHandler handler;
  return handler;
}

int ShowBox(QWidget* parent, const QString& text, uint32_t type) {
  QMessageBox box(parent);
  box.setWindowTitle(QApplication::applicationDisplayName());
  box.setText(text);
  // type packs two choices: the bits of 0xF0 pick the icon and the low four bits the buttons. An
  // unlisted value gives no icon, or a lone OK button.
  switch (type & 0xF0) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  switch (type & 0x0F) {
    case MB_OKCANCEL: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case MB_YESNO: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    default: box.setStandardButtons(QMessageBox::Ok); break;
  }
  switch (box.exec()) {
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default: return IDOK;
  }
}

}  // namespace

int AfxMessageBox(QWidget* parent, QStringView text, uint32_t type) {
  if (parent == nullptr) parent = QApplication::activeModalWidget();
  const QString shown = text.toString();
  if (Handler()) return Handler()(parent, shown, type);
  return ShowBox(parent, shown, type);
}

int AfxMessageBox(QStringView text, uint32_t type) { return AfxMessageBox(nullptr, text, type); }

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  // The moved-from handler has an unspecified value, so the next line must assign it before anyone
  // reads it. Storing an empty handler brings ShowBox back.
  MessageBoxHandler previous = std::move(Handler());
  Handler() = std::move(handler);
  return previous;
}

}  // namespace corvane::dialogs
