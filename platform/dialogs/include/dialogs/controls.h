// Windows of the framework: the common part of dialogs and controls, and the
// control classes a dialog binds its members to. A control object is
// attached to the widget its dialog built from the template; it forgets the
// widget by itself when the dialog's window goes.
#pragma once

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringView>
#include <QWidget>

#include "wince/wince.h"

namespace corvane::dialogs {

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOW = 5;

inline constexpr int BST_UNCHECKED = 0;
inline constexpr int BST_CHECKED = 1;
inline constexpr int BST_INDETERMINATE = 2;

inline constexpr int CB_ERR = -1;

class CWnd {
 public:
  CWnd() = default;
  virtual ~CWnd() = default;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  void Attach(QWidget* widget, int id);
  void Detach();
  QWidget* widget() const { return widget_; }
  int GetDlgCtrlID() const { return widget_ != nullptr ? id_ : 0; }

  // SW_SHOW or SW_HIDE; returns whether the window was visible before.
  BOOL ShowWindow(int command);
  BOOL IsWindowVisible() const;
  // Returns whether the window was disabled before.
  BOOL EnableWindow(BOOL enable);
  BOOL IsWindowEnabled() const;
  void SetWindowText(QStringView text);
  QString GetWindowText() const;
  void SetFocus();
  // Puts the window over its siblings, so that it is painted after them
  // where they overlap (the template's first control lies on top at first).
  void BringWindowToTop();

 private:
  QPointer<QWidget> widget_;
  int id_ = 0;
};

class CEdit : public CWnd {
 public:
  // Selects characters start to end; end -1 means to the end of the text.
  void SetSel(int start, int end);
  void ReplaceSel(QStringView text);
  void SetReadOnly(BOOL readOnly);
  // Most characters the user may type; 0 means no limit of ours.
  void LimitText(int count);
  // A multi-line edit lays out, scrolls and draws its lines from this many
  // pixels below its top edge (border included), so that a control lying
  // over its top hides none of them. A margin within the border, such as 0,
  // puts the lines back at the top of the client area.
  void SetTopMargin(int pixels);
  // Where the lines start, in pixels below the top edge: at least the
  // border's width; 0 for a single-line edit.
  int GetTopMargin() const;
};

class CButton : public CWnd {
 public:
  int GetCheck() const;
  void SetCheck(int state);
};

class CStatic : public CWnd {
 public:
  // Shows the bitmap fitted into the control.
  void SetBitmap(const QPixmap& bitmap);
  // A picture is fitted into at most this many pixels from the control's
  // top-left corner instead of into the whole control (the part a control
  // over it leaves free); an empty size gives it the whole control again.
  void FitPictureWithin(const QSize& size);
};

class CComboBox : public CWnd {
 public:
  // Adds an item (in its sorted place in a sorted box); returns its index.
  int AddString(QStringView text);
  void ResetContent();
  int GetCount() const;
  int GetCurSel() const;
  // Selects index (-1: none, clearing the edit field); CB_ERR when out of range.
  int SetCurSel(int index);
  QString GetLBText(int index) const;
  // The first item after index start (-1: from the top, wrapping around)
  // that begins with prefix, ignoring case; CB_ERR when none.
  int FindString(int start, QStringView prefix) const;
  // Like FindString, and selects what it found.
  int SelectString(int start, QStringView prefix);
};

// Text of any of the framework's widgets: the caption of a button or a
// static, the contents of an edit (lines end in "\r\n"), the edit field of a
// combo box, the title of a dialog.
void SetControlText(QWidget* widget, QStringView text);
QString ControlText(const QWidget* widget);

}  // namespace corvane::dialogs
