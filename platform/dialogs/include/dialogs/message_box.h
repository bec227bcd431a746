// The framework's message box. Tests install a handler to read what would be
// shown without a box that waits for a click.
#pragma once

#include <QString>
#include <QStringView>
#include <QWidget>
#include <cstdint>
#include <functional>

namespace corvane::dialogs {

// Buttons and icon of a box; combine one of each.
inline constexpr uint32_t MB_OK = 0x00;
inline constexpr uint32_t MB_OKCANCEL = 0x01;
inline constexpr uint32_t MB_YESNO = 0x04;
inline constexpr uint32_t MB_ICONERROR = 0x10;
inline constexpr uint32_t MB_ICONQUESTION = 0x20;
inline constexpr uint32_t MB_ICONEXCLAMATION = 0x30;
inline constexpr uint32_t MB_ICONINFORMATION = 0x40;

// Answers besides IDOK and IDCANCEL of templates.h.
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Shows text in a modal box over parent (null: the active modal window)
// and returns the button pressed.
int AfxMessageBox(QWidget* parent, QStringView text, uint32_t type = MB_OK);
int AfxMessageBox(QStringView text, uint32_t type = MB_OK);

using MessageBoxHandler = std::function<int(QWidget* parent, const QString& text, uint32_t type)>;
// Replaces how boxes are shown; an empty handler brings the real box back.
// Returns the handler that was installed before.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

}  // namespace corvane::dialogs
