#include "dialogs/dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <algorithm>

#include "dialogs/data_exchange.h"
#include "dialogs/resources.h"
#include "platform/dialogs/src/dialog_window.h"
#include "platform/dialogs/src/widgets.h"

namespace corvane::dialogs {

namespace {

// value * numerator / denominator, rounded half away from zero.
int Scale(int value, int numerator, int denominator) {
  // Division drops the fraction towards zero, so half the denominator is added with the sign of
  // the product: 7 * 6 / 4 is 10.5 and becomes 11, and -7 gives -11. The product is 64 bits wide
  // to avoid overflow.
  const long long product = static_cast<long long>(value) * numerator;
  const long long half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

QString FromU16(const std::u16string& text) { return QString::fromStdU16String(text); }

bool TakesFocus(ControlKind kind) {
  switch (kind) {
    case ControlKind::kStatic:
    case ControlKind::kBitmap:
    case ControlKind::kIcon:
    case ControlKind::kGroupBox: return false;
    default: return true;
  }
}

}  // namespace

// The flag lets a close event that arrives while done() runs pass through, where closeEvent would
// otherwise turn it into another command.
void DialogWindow::Finish(int result) {
  finishing_ = true;
  QDialog::done(result);
  finishing_ = false;
}

void DialogWindow::accept() { owner_.RouteCommand(IDOK, BN_CLICKED); }

// QDialog calls this for Escape. Without the override the window would close without OnCancel or a
// registered handler being asked.
void DialogWindow::reject() { owner_.RouteCommand(IDCANCEL, BN_CLICKED); }

void DialogWindow::closeEvent(QCloseEvent* event) {
  if (finishing_) {
    event->accept();
    return;
  }
  // The title bar's button is a command like any other; the dialog ends
  // only when its handler says so.
  event->ignore();
  owner_.CloseRequested();
}

// With base units of 6 by 13 pixels, a size of 50 by 14 units becomes 75 by 23 pixels.
QRect DialogUnits::ToPixels(int x, int y, int cx, int cy) const {
  return QRect(Scale(x, base_x, 4), Scale(y, base_y, 8), Scale(cx, base_x, 4), Scale(cy, base_y, 8));
}

// The string has 52 letters; dividing by 26 and then halving with 1 added rounds their average
// width to the nearest pixel. A total of 340 gives 13, then 14 / 2 = 7.
DialogUnits DialogUnitsOf(const QFont& font) {
  const QFontMetrics metrics(font);
  const int width = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return DialogUnits{(width / 26 + 1) / 2, metrics.height()};
}

QFont DialogFont(const DialogTemplate& dialogTemplate) {
  QFont font(FromU16(dialogTemplate.font_name));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(dialogTemplate.point_size > 0 ? dialogTemplate.point_size : 8);
  return font;
}

// Nothing is built or looked up yet, so the template may be registered later, as long as that
// happens before Create or DoModal.
CDialog::CDialog(int templateId, CWnd* parent) : template_id_(templateId), parent_(parent) {}

CDialog::CDialog(const DialogTemplate& dialogTemplate, CWnd* parent)
    : template_id_(dialogTemplate.id),
      own_template_(std::make_unique<DialogTemplate>(dialogTemplate)),
      parent_(parent) {}

QDialog* CDialog::dialogWidget() const { return window_.get(); }

// Clearing the flag makes DestroyWindow really take the window down instead of leaving that to
// DoModal.
CDialog::~CDialog() {
  in_modal_loop_ = false;
  DestroyWindow();
}

const DialogTemplate* CDialog::dialogTemplate() const {
  return own_template_ != nullptr ? own_template_.get() : FindDialogTemplate(template_id_);
}

// Returns false if a window exists already or the template is not found. The state is reset here,
// so one object can be run again after its window is destroyed.
bool CDialog::Build() {
  if (window_ != nullptr) return false;
  const DialogTemplate* source = dialogTemplate();
  if (source == nullptr) return false;
  ended_ = false;
  result_ = 0;
  drain_scheduled_ = false;
  BuildWindow(*source);
  receiver_ = std::make_unique<QObject>();
  // Should the parent dialog take this window with it, forget it instead of
  // deleting it a second time.
  QObject::connect(window_.get(), &QObject::destroyed, receiver_.get(), [this] { (void)window_.release(); });
  // The receiver must exist before this point, because NotifyWaiting queues its calls on it.
  hwnd_ = CreateMessageWindow(&CDialog::Procedure, this);
  SetMessageNotify(hwnd_, &CDialog::NotifyWaiting, this);
  Attach(window_.get(), source->id);
  // A nonzero result asks for the default focus; FALSE means the handler placed it itself. The
  // handler may also have destroyed the window, hence the null test below.
  if (OnInitDialog() != FALSE) {
    FocusFirstTabStop();
  } else if (window_ != nullptr && window_->focusWidget() == nullptr) {
    // The dialog keeps the focus itself, so that showing the window hands it
    // to no control.
    window_->setFocus(Qt::OtherFocusReason);
  }
  return true;
}

// TRUE means the dialog was built. If OnInitDialog has already ended it, the window is not shown.
BOOL CDialog::Create() {
  if (!Build()) return FALSE;
  if (!ended_ && window_ != nullptr) window_->show();
  return TRUE;
}

// Returns -1 if the dialog could not be built, otherwise the value given to EndDialog. A dialog
// ended in OnInitDialog skips the loop. The result outlives DestroyWindow, as only Build resets
// it.
intptr_t CDialog::DoModal() {
  if (!Build()) return -1;
  if (!ended_ && window_ != nullptr) {
    in_modal_loop_ = true;
    window_->exec();
    in_modal_loop_ = false;
  }
  DestroyWindow();
  return result_;
}

void CDialog::DestroyWindow() {
  if (in_modal_loop_) {
    // The modal loop is still on the stack; DoModal destroys the window
    // once the loop has returned.
    if (!ended_) EndDialog(IDCANCEL);
    return;
  }
  // A repeated call, such as the destructor's after DoModal, stops here, so OnDestroy does not run
  // twice for one window. OnDestroy comes before the teardown and can still use the controls.
  if (window_ == nullptr && hwnd_ == nullptr) return;
  OnDestroy();
  if (hwnd_ != nullptr) {
    ::DestroyWindow(hwnd_);  // no notification runs after this
    // The null handle also ends the loop in DispatchWaitingMessages when a message handler
    // destroys the dialog.
    hwnd_ = nullptr;
  }
  Detach();
  controls_.clear();
  if (routing_ > 0 && window_ != nullptr) {
    // A control of this window is still inside its own signal: let the
    // event loop delete the window once that is over.
    window_->hide();
    // Ownership is given up before the deferred deletion, so the reset below finds nothing to
    // delete.
    window_.release()->deleteLater();
  }
  window_.reset();
  // Deleting the receiver drops a drain still queued on it, and cuts the destroyed connection, so
  // a window deleted later does not call back into this object.
  receiver_.reset();
}

// Before the window is shown, setting ended_ is enough: Create and DoModal then do not show it.
// Once visible, Finish closes it and lets exec() return. A modeless window is closed but stays
// allocated until DestroyWindow.
void CDialog::EndDialog(int result) {
  result_ = result;
  ended_ = true;
  if (window_ != nullptr && window_->isVisible()) window_->Finish(result);
}

// If several controls share an id, as IDC_STATIC ones do, the first in template order is returned.
QWidget* CDialog::GetDlgItem(int id) const {
  for (const auto& control : controls_) {
    if (control != nullptr && detail::IdOf(control) == id) return control;
  }
  return nullptr;
}

// TRUE takes values from the controls, FALSE fills them. The result is FALSE when a check refused
// a value; the user has been told by then.
BOOL CDialog::UpdateData(BOOL saveAndValidate) {
  CDataExchange exchange(this, saveAndValidate != FALSE);
  try {
    DoDataExchange(&exchange);
  } catch (const DataExchangeFailure&) {
    return FALSE;
  }
  return TRUE;
}

void CDialog::SetIcon(const QIcon& icon, BOOL) {
  // One icon serves both sizes: the toolkit picks the image for each use.
  if (window_ != nullptr) window_->setWindowIcon(icon);
}

// Runs the handler before returning, past any messages still waiting in the queue.
LRESULT CDialog::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) { return WindowProc(message, wParam, lParam); }

BOOL CDialog::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::PostMessage(hwnd_, message, wParam, lParam);
}

void CDialog::DispatchWaitingMessages() {
  // Cleared before the loop, so a message posted while it runs schedules a new drain. Clearing it
  // afterwards could leave such a message waiting with nothing to fetch it.
  drain_scheduled_ = false;
  MSG message;
  while (hwnd_ != nullptr && PeekMessage(&message, hwnd_, 0, 0, PM_REMOVE) != FALSE) {
    ::DispatchMessage(&message);
  }
}

// Runs after the controls exist and before the window is shown, so the first values are in place
// when it appears.
BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

// A refused value keeps the dialog open, with the focus on the control concerned.
void CDialog::OnOK() {
  if (UpdateData(TRUE) != FALSE) EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) {
    // The low 16 bits hold the control id and the next 16 the notification code: 0x00010005 means
    // id 5, code 1.
    OnCommand(static_cast<int>(wParam & 0xFFFF), static_cast<UINT>((wParam >> 16) & 0xFFFF));
    return 0;
  }
  auto it = messages_.find(message);
  if (it == messages_.end()) return 0;
  auto handler = it->second;  // the handler may change the map
  return handler(wParam, lParam);
}

// Registered handlers are looked up first, so one for IDOK or IDCANCEL with BN_CLICKED replaces
// OnOK or OnCancel. It then has to call EndDialog itself if the dialog should close.
BOOL CDialog::OnCommand(int id, UINT code) {
  auto it = commands_.find({id, code});
  if (it != commands_.end()) {
    auto handler = it->second;
    handler();
    return TRUE;
  }
  if (code == BN_CLICKED && id == IDOK) {
    OnOK();
    return TRUE;
  }
  if (code == BN_CLICKED && id == IDCANCEL) {
    OnCancel();
    return TRUE;
  }
  return FALSE;
}

LRESULT CDialog::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = static_cast<CDialog*>(GetWindowUserData(window));
  return self != nullptr ? self->WindowProc(message, wParam, lParam) : 0;
}

void CDialog::NotifyWaiting(HWND, void* context) {
  auto* self = static_cast<CDialog*>(context);
  // One scheduled drain takes every message waiting by then.
  if (self->drain_scheduled_.exchange(true)) return;
  QMetaObject::invokeMethod(
      self->receiver_.get(), [self] { self->DispatchWaitingMessages(); }, Qt::QueuedConnection);
}

// A counter rather than a flag, because commands nest: a click handler that changes an edit's text
// causes EN_CHANGE inside the click. While it is above zero, DestroyWindow defers deleting the
// widgets.
void CDialog::RouteCommand(int id, UINT code) {
  ++routing_;
  SendMessage(WM_COMMAND, MakeCommandParam(id, code), 0);
  --routing_;
}

void CDialog::CloseRequested() { RouteCommand((style_ & kCaptionOkButton) != 0 ? IDOK : IDCANCEL, BN_CLICKED); }

// Visibility is tested relative to the window, which is not on screen yet when Build calls this.
void CDialog::FocusFirstTabStop() {
  for (const auto& control : controls_) {
    if (control != nullptr && (detail::StyleOf(control) & kTabStop) != 0 && control->isEnabled() &&
        control->isVisibleTo(window_.get())) {
      control->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}

void CDialog::BuildWindow(const DialogTemplate& source) {
  style_ = source.style;
  Qt::WindowFlags flags = ((source.style & kAppWindow) != 0 ? Qt::Window : Qt::Dialog) | Qt::CustomizeWindowHint;
  if ((source.style & kCaption) != 0) flags |= Qt::WindowTitleHint;
  if ((source.style & (kSystemMenu | kCaptionOkButton)) != 0)
    flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  QWidget* parentWidget = parent_ != nullptr ? parent_->widget() : nullptr;
  window_ = std::make_unique<DialogWindow>(*this, parentWidget, flags);
  window_->setWindowTitle(FromU16(source.caption));
  const QFont font = DialogFont(source);
  window_->setFont(font);
  const DialogUnits units = DialogUnitsOf(font);
  // The template's layout is kept as it is, whatever the screen does.
  window_->setFixedSize(units.ToPixels(0, 0, source.cx, source.cy).size());

  controls_.clear();
  QButtonGroup* radios = nullptr;
  int group = 0;
  QWidget* previousInTabOrder = nullptr;
  for (size_t index = 0; index < source.controls.size(); ++index) {
    const ControlTemplate& control = source.controls[index];
    if (index > 0 && (control.style & kGroup) != 0) {
      ++group;
      radios = nullptr;
    }
    QWidget* widget = MakeControl(control, units);
    widget->setProperty(detail::kIdProperty, control.id);
    widget->setProperty(detail::kKindProperty, static_cast<int>(control.kind));
    widget->setProperty(detail::kStyleProperty, control.style);
    widget->setProperty(detail::kGroupProperty, group);
    if (control.kind == ControlKind::kRadioButton) {
      if (radios == nullptr) radios = new QButtonGroup(window_.get());
      radios->addButton(static_cast<QRadioButton*>(widget));
    }
    if (TakesFocus(control.kind)) {
      widget->setFocusPolicy((control.style & kTabStop) != 0 ? Qt::StrongFocus : Qt::ClickFocus);
    } else {
      widget->setFocusPolicy(Qt::NoFocus);
    }
    if ((control.style & kHidden) != 0) widget->hide();
    if ((control.style & kDisabled) != 0) widget->setEnabled(false);
    if (widget->focusPolicy() != Qt::NoFocus) {
      if (previousInTabOrder != nullptr) QWidget::setTabOrder(previousInTabOrder, widget);
      previousInTabOrder = widget;
    }
    controls_.emplace_back(widget);
  }
  // The first control of the template lies on top, as on the hand-held.
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) (*it)->raise();
}

QWidget* CDialog::MakeControl(const ControlTemplate& control, const DialogUnits& units) {
  QWidget* parent = window_.get();
  const QRect place = units.ToPixels(control.x, control.y, control.cx, control.cy);
  const QString text = FromU16(control.text);
  const int id = control.id;
  const bool notify = (control.style & kNotify) != 0;
  QWidget* made = nullptr;

  switch (control.kind) {
    case ControlKind::kStatic:
    case ControlKind::kBitmap:
    case ControlKind::kIcon: {
      auto* label = new detail::PictureLabel(parent);
      label->setGeometry(place);
      if (control.kind == ControlKind::kStatic) {
        label->setText(text);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      } else {
        label->setAlignment(Qt::AlignCenter);
        label->SetPicture(control.kind == ControlKind::kBitmap ? LoadBitmap(control.resource)
                                                               : LoadIcon(control.resource).pixmap(place.size()));
      }
      if (notify) label->SetTapHandler([this, id] { RouteCommand(id, STN_CLICKED); });
      made = label;
      break;
    }
    case ControlKind::kEdit: {
      if ((control.style & kMultiline) != 0) {
        auto* edit = new detail::MultiLineEdit(parent);
        edit->setReadOnly((control.style & kReadOnly) != 0);
        edit->setLineWrapMode((control.style & kAutoHScroll) != 0 ? QPlainTextEdit::NoWrap
                                                                  : QPlainTextEdit::WidgetWidth);
        edit->setVerticalScrollBarPolicy((control.style & kVScroll) != 0 ? Qt::ScrollBarAlwaysOn
                                                                         : Qt::ScrollBarAsNeeded);
        edit->setHorizontalScrollBarPolicy((control.style & kHScroll) != 0 ? Qt::ScrollBarAlwaysOn
                                                                           : Qt::ScrollBarAlwaysOff);
        if ((control.style & kBorder) == 0) edit->setFrameShape(QFrame::NoFrame);
        QObject::connect(edit, &QPlainTextEdit::textChanged, parent, [this, id] { RouteCommand(id, EN_CHANGE); });
        made = edit;
      } else {
        auto* edit = new QLineEdit(parent);
        edit->setReadOnly((control.style & kReadOnly) != 0);
        edit->setFrame((control.style & kBorder) != 0);
        if ((control.style & kNumber) != 0) {
          edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
        }
        QObject::connect(edit, &QLineEdit::textChanged, parent, [this, id] { RouteCommand(id, EN_CHANGE); });
        made = edit;
      }
      made->setGeometry(place);
      break;
    }
    case ControlKind::kCheckBox:
    case ControlKind::kRadioButton:
    case ControlKind::kPushButton:
    case ControlKind::kDefPushButton: {
      QAbstractButton* button = nullptr;
      if (control.kind == ControlKind::kCheckBox) {
        button = new QCheckBox(text, parent);
      } else if (control.kind == ControlKind::kRadioButton) {
        auto* radio = new QRadioButton(text, parent);
        radio->setAutoExclusive(false);  // exclusive within its template group instead
        button = radio;
      } else {
        auto* push = new QPushButton(text, parent);
        push->setDefault(control.kind == ControlKind::kDefPushButton);
        button = push;
      }
      button->setGeometry(place);
      QObject::connect(button, &QAbstractButton::clicked, parent, [this, id] { RouteCommand(id, BN_CLICKED); });
      made = button;
      break;
    }
    case ControlKind::kGroupBox: {
      auto* box = new detail::GroupFrame(text, parent);
      box->setGeometry(place);
      // A frame drawn around its neighbours; taps go through to them.
      box->setAttribute(Qt::WA_TransparentForMouseEvents);
      made = box;
      break;
    }
    case ControlKind::kComboBox:
    case ControlKind::kDropDownList: {
      auto* combo = new QComboBox(parent);
      combo->setEditable(control.kind == ControlKind::kComboBox);
      if (combo->isEditable()) {
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setCompleter(nullptr);  // what is typed stays as typed
      }
      combo->setProperty(detail::kStyleProperty, control.style);
      for (const auto& item : control.items) detail::InsertComboItem(combo, FromU16(item));
      combo->setCurrentIndex(-1);
      if (combo->isEditable()) combo->setEditText(QString());
      // The template's height includes the dropped list.
      const int fieldHeight = combo->sizeHint().height();
      combo->setGeometry(place.x(), place.y(), place.width(), fieldHeight);
      const int itemHeight = std::max(1, combo->fontMetrics().height() + 2);
      combo->setMaxVisibleItems(std::max(1, (place.height() - fieldHeight) / itemHeight));
      QObject::connect(combo, &QComboBox::activated, parent, [this, id] { RouteCommand(id, CBN_SELCHANGE); });
      made = combo;
      break;
    }
  }
  return made;
}

}  // namespace corvane::dialogs
