// Modal dialogs built from templates, with message maps for commands and for
// messages posted to the dialog's window.
//
// Every dialog owns a message window of the window layer while it is shown.
// Other threads post to its handle (GetSafeHwnd); the messages are handed to
// the message map on the user-interface thread, in the order posted.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QPointer>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "dialogs/controls.h"
#include "dialogs/templates.h"
#include "wince/window.h"

class QObject;

namespace corvane::dialogs {

class CDataExchange;
class DialogWindow;

// A command from a control: its id in the low word of wParam, the
// notification in the high word.
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT BN_CLICKED = 0;   // button, check box, radio button
inline constexpr UINT STN_CLICKED = 0;  // picture or text with kNotify tapped
inline constexpr UINT CBN_SELCHANGE = 1;
inline constexpr UINT EN_CHANGE = 0x0300;

constexpr WPARAM MakeCommandParam(int id, UINT code) {
  return (static_cast<WPARAM>(code & 0xFFFF) << 16) | (static_cast<WPARAM>(id) & 0xFFFF);
}

// Pixel sizes of the dialog units of a font.
struct DialogUnits {
  int base_x = 0;  // average character width, pixels
  int base_y = 0;  // character height, pixels
  QRect ToPixels(int x, int y, int cx, int cy) const;
};
DialogUnits DialogUnitsOf(const QFont& font);
// The font a template asks for, with a close sans-serif face when the named
// one is not installed.
QFont DialogFont(const DialogTemplate& dialogTemplate);

class CDialog : public CWnd {
 public:
  // The template is looked up when the dialog is made (FindDialogTemplate).
  explicit CDialog(int templateId, CWnd* parent = nullptr);
  CDialog(const DialogTemplate& dialogTemplate, CWnd* parent = nullptr);
  ~CDialog() override;

  // Builds the window, runs OnInitDialog, waits until the dialog ends and
  // destroys the window. Returns the EndDialog result, or -1 when there is
  // no such template.
  virtual intptr_t DoModal();

  // Builds the window and runs OnInitDialog without waiting: the dialog is
  // shown modelessly until EndDialog or DestroyWindow. FALSE when there is
  // no such template or the window exists already.
  BOOL Create();
  // Destroys the window: later posts to the handle fail, waiting messages
  // are dropped, bound controls let go of their widgets.
  void DestroyWindow();

  void EndDialog(int result);
  bool ended() const { return ended_; }
  int result() const { return result_; }

  // The message window; null while the dialog has no window.
  HWND GetSafeHwnd() const { return hwnd_; }
  QDialog* dialogWidget() const;
  QWidget* GetDlgItem(int id) const;
  // The control widgets in template order (null entries: gone).
  const std::vector<QPointer<QWidget>>& controlsInOrder() const { return controls_; }

  // Data exchange: FALSE fills the controls from the fields, TRUE takes the
  // values back with their checks. FALSE when a check failed.
  BOOL UpdateData(BOOL saveAndValidate = TRUE);

  void SetIcon(const QIcon& icon, BOOL big);

  // Hands a message to the message map at once (user-interface thread).
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  // Posts to the dialog's window; any thread.
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  // Hands every waiting posted message to the message map.
  void DispatchWaitingMessages();

 protected:
  // TRUE: the framework puts the focus on the first control that has a tab
  // stop; FALSE: the routine has set the focus itself.
  virtual BOOL OnInitDialog();
  virtual void DoDataExchange(CDataExchange* dataExchange);
  virtual void OnOK();
  virtual void OnCancel();
  // Runs just before the window goes. A dialog whose window may still exist
  // when it is destroyed calls DestroyWindow in its own destructor, or its
  // override does not run.
  virtual void OnDestroy() {}
  // Every message, posted or sent; the default runs the message map.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // TRUE when the command was handled.
  virtual BOOL OnCommand(int id, UINT code);

  // The message map, filled by the constructor of a derived dialog.
  template <class Dialog>
  void MapCommand(int id, void (Dialog::*handler)(), UINT code = BN_CLICKED) {
    Dialog* self = static_cast<Dialog*>(this);
    commands_[{id, code}] = [self, handler] { (self->*handler)(); };
  }
  template <class Dialog>
  void MapMessage(UINT message, LRESULT (Dialog::*handler)(WPARAM, LPARAM)) {
    Dialog* self = static_cast<Dialog*>(this);
    messages_[message] = [self, handler](WPARAM w, LPARAM l) { return (self->*handler)(w, l); };
  }

  CWnd* parent() const { return parent_; }
  const DialogTemplate* dialogTemplate() const;

 private:
  friend class DialogWindow;
  static LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static void NotifyWaiting(HWND window, void* context);
  void RouteCommand(int id, UINT code);
  void CloseRequested();
  bool Build();
  void BuildWindow(const DialogTemplate& dialogTemplate);
  QWidget* MakeControl(const ControlTemplate& control, const DialogUnits& units);
  void FocusFirstTabStop();

  int template_id_ = 0;
  std::unique_ptr<DialogTemplate> own_template_;
  CWnd* parent_ = nullptr;
  uint32_t style_ = 0;
  std::unique_ptr<DialogWindow> window_;
  std::unique_ptr<QObject> receiver_;  // where queue drains are scheduled
  HWND hwnd_ = nullptr;
  std::atomic<bool> drain_scheduled_{false};
  bool ended_ = false;
  bool in_modal_loop_ = false;
  int routing_ = 0;  // commands being handled right now
  int result_ = 0;
  std::vector<QPointer<QWidget>> controls_;
  std::map<std::pair<int, UINT>, std::function<void()>> commands_;
  std::map<UINT, std::function<LRESULT(WPARAM, LPARAM)>> messages_;
};

}  // namespace corvane::dialogs
