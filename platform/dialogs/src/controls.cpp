#include "dialogs/controls.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTextCursor>
#include <algorithm>

#include "platform/dialogs/src/widgets.h"

namespace corvane::dialogs {

namespace detail {

// Zero stands for a null widget and also for one that carries no id property, such as a widget
// CDialog did not build.
int IdOf(const QWidget* widget) { return widget != nullptr ? widget->property(kIdProperty).toInt() : 0; }

// A null widget yields the value 0, which is also ControlKind::kStatic, so a caller that must tell
// the two apart has to test the pointer itself.
ControlKind KindOf(const QWidget* widget) {
  return static_cast<ControlKind>(widget != nullptr ? widget->property(kKindProperty).toInt() : 0);
}

uint32_t StyleOf(const QWidget* widget) { return widget != nullptr ? widget->property(kStyleProperty).toUInt() : 0; }

// The unscaled picture is kept, so each later Refit scales from the original and repeated resizing
// does not blur it further.
void PictureLabel::SetPicture(const QPixmap& picture) {
  original_ = picture;
  Refit();
}

void PictureLabel::Refit() {
  if (original_.isNull()) {
    if (!pixmap().isNull()) setPixmap(QPixmap());
    return;
  }
  // Scaled at the screen's density so that the picture stays sharp where
  // the dialog is magnified.
  const qreal ratio = devicePixelRatioF();
  const QSize room = limit_.isEmpty() ? size() : limit_.boundedTo(size());
  QPixmap fitted = original_.scaled(room * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  fitted.setDevicePixelRatio(ratio);
  setPixmap(fitted);
}

void PictureLabel::SetPictureLimit(const QSize& limit) {
  limit_ = limit;
  // Drawn from the corner the room starts at.
  if (!limit_.isEmpty()) setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Refit();
}

void PictureLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  Refit();
}

// Accepting the press makes this label the receiver of the matching release, where the tap is
// decided.
void PictureLabel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    pressed_ = true;
    event->accept();
    return;
  }
  QLabel::mousePressEvent(event);
}

void PictureLabel::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // A tap needs press and release on the picture; sliding off before letting go cancels it. The
    // handler runs last, after the flag and the event are settled, because it may end the dialog.
    const bool tapped = pressed_ && rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    if (tapped && on_tap_) on_tap_();
    return;
  }
  QLabel::mouseReleaseEvent(event);
}

int GroupFrame::FrameTop() const { return QFontMetrics(font()).height() / 2; }

QRect GroupFrame::CaptionRect() const {
  const QFontMetrics metrics(font());
  const int pad = std::max(1, metrics.averageCharWidth() / 3);
  return QRect(metrics.averageCharWidth(), 0, metrics.horizontalAdvance(title()) + 2 * pad, metrics.height());
}

void GroupFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // An etched frame, a dark line with a light one inside and below it, as
  // a dialog draws it; the toolkit's own group box would start the frame
  // below a whole line of caption instead.
  const QRect frame = rect().adjusted(0, FrameTop(), -1, -1);
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawRect(frame.adjusted(0, 0, -1, -1));
  painter.setPen(palette().color(QPalette::Light));
  painter.drawRect(frame.adjusted(1, 1, 0, 0));
  if (title().isEmpty()) return;
  // The caption on the dialog's own background, the line broken behind it.
  const QRect caption = CaptionRect();
  painter.fillRect(caption, palette().window());
  const int pad = (caption.width() - QFontMetrics(font()).horizontalAdvance(title())) / 2;
  style()->drawItemText(&painter, caption.adjusted(pad, 0, -pad, 0), Qt::AlignLeft | Qt::AlignTop, palette(),
                        isEnabled(), title(), QPalette::WindowText);
}

// Moves the text down inside the edit and puts a spacer of the same height above the vertical
// scroll bar, so both start at the same level. The spacer is created on the first call and resized
// by later ones.
void MultiLineEdit::SetTopMargin(int pixels) {
  QMargins margins = viewportMargins();
  margins.setTop(pixels);
  setViewportMargins(margins);
  if (scroll_bar_gap_ == nullptr) {
    scroll_bar_gap_ = new QWidget(this);
    addScrollBarWidget(scroll_bar_gap_, Qt::AlignTop);
  }
  scroll_bar_gap_->setFixedHeight(pixels);
  scroll_bar_gap_->setVisible(pixels > 0);
}

// Returns the index where the item landed, or CB_ERR if the widget is no combo box. Without kSort
// the item goes last. With it, the scan passes items that compare less or equal, ignoring case:
// "bob" put into "Ada", "Cy" gets index 1, and a duplicate lands after its equal. This relies on
// the list being in order already.
int InsertComboItem(QWidget* widget, QStringView text) {
  auto* combo = qobject_cast<QComboBox*>(widget);
  if (combo == nullptr) return CB_ERR;
  int index = combo->count();
  if ((StyleOf(combo) & kSort) != 0) {
    index = 0;
    while (index < combo->count() && QString::compare(combo->itemText(index), text, Qt::CaseInsensitive) <= 0) {
      ++index;
    }
  }
  // Inserting into an empty editable box would make the new item current
  // and replace the edit field; the field belongs to the program.
  const QString field = combo->currentText();
  const int selected = combo->currentIndex();
  combo->insertItem(index, text.toString());
  // With a selection, Qt moves the current index along with its item. Without one, the index is
  // forced back to none, which empties the edit field, so the saved text is written back
  // afterwards.
  if (selected < 0) {
    combo->setCurrentIndex(-1);
    if (combo->isEditable()) combo->setEditText(field);
  }
  return index;
}

}  // namespace detail

using detail::KindOf;

// Stores the pointer and the number; the wrapper does not take over deleting the widget, and
// Detach merely forgets it.
void CWnd::Attach(QWidget* widget, int id) {
  widget_ = widget;
  id_ = id;
}

void CWnd::Detach() {
  widget_ = nullptr;
  id_ = 0;
}

// Returns whether the control was visible before, not whether the call worked. Visibility is
// judged relative to the parent, so a control of a dialog not yet shown still counts as visible
// unless it was hidden itself.
BOOL CWnd::ShowWindow(int command) {
  if (widget_ == nullptr) return FALSE;
  const BOOL wasVisible = widget_->isVisibleTo(widget_->parentWidget()) ? TRUE : FALSE;
  widget_->setVisible(command != SW_HIDE);
  return wasVisible;
}

BOOL CWnd::IsWindowVisible() const {
  if (widget_ == nullptr) return FALSE;
  // Visible as far as the control is concerned, also before its dialog shows.
  return (widget_->parentWidget() != nullptr ? widget_->isVisibleTo(widget_->window()) : widget_->isVisible()) ? TRUE
                                                                                                               : FALSE;
}

// The result is the earlier state, inverted: TRUE means the control was disabled before the call.
// A control inside a disabled parent counts as disabled too.
BOOL CWnd::EnableWindow(BOOL enable) {
  if (widget_ == nullptr) return FALSE;
  const BOOL wasDisabled = widget_->isEnabled() ? FALSE : TRUE;
  widget_->setEnabled(enable != FALSE);
  return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const { return widget_ != nullptr && widget_->isEnabled() ? TRUE : FALSE; }

void CWnd::SetWindowText(QStringView text) { SetControlText(widget_, text); }

QString CWnd::GetWindowText() const { return ControlText(widget_); }

void CWnd::SetFocus() {
  if (widget_ != nullptr) widget_->setFocus(Qt::OtherFocusReason);
}

void CWnd::BringWindowToTop() {
  if (widget_ != nullptr) widget_->raise();
}

// A negative or too large end means the end of the text, and a negative start puts the caret at
// the end position with nothing selected. For a text of 5 characters, (0, -1) selects 0 to 5, (-1,
// -1) leaves the caret at 5, and (4, 2) collapses to position 2.
void CEdit::SetSel(int start, int end) {
  if (auto* line = qobject_cast<QLineEdit*>(widget())) {
    const int length = static_cast<int>(line->text().size());
    const int last = end < 0 || end > length ? length : end;
    const int first = start < 0 ? last : std::min(start, last);
    line->setSelection(first, last - first);
  } else if (auto* text = qobject_cast<QPlainTextEdit*>(widget())) {
    QTextCursor cursor = text->textCursor();
    // The document's count includes the final paragraph separator, which is not a position the
    // cursor can pass.
    const int length = text->document()->characterCount() - 1;
    const int last = end < 0 || end > length ? length : end;
    const int first = start < 0 ? last : std::min(start, last);
    cursor.setPosition(first);
    cursor.setPosition(last, QTextCursor::KeepAnchor);
    text->setTextCursor(cursor);
  }
}

// Both Qt calls replace the selected text, or insert at the caret if nothing is selected. The
// multi-line document holds bare line feeds, so "\r\n" is reduced first.
void CEdit::ReplaceSel(QStringView text) {
  QString plain = text.toString();
  if (auto* line = qobject_cast<QLineEdit*>(widget())) {
    line->insert(plain);
  } else if (auto* edit = qobject_cast<QPlainTextEdit*>(widget())) {
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    edit->textCursor().insertText(plain);
  }
}

void CEdit::SetReadOnly(BOOL readOnly) {
  if (auto* line = qobject_cast<QLineEdit*>(widget())) line->setReadOnly(readOnly != FALSE);
  if (auto* edit = qobject_cast<QPlainTextEdit*>(widget())) edit->setReadOnly(readOnly != FALSE);
}

// Zero or less brings back 32767, the default limit of QLineEdit. A multi-line edit is left
// without a limit.
void CEdit::LimitText(int count) {
  if (auto* line = qobject_cast<QLineEdit*>(widget())) line->setMaxLength(count > 0 ? count : 32767);
}

// The margin is counted from the widget's outer edge, so the frame is taken off: with a frame of 2
// pixels, a request for 10 becomes a viewport margin of 8. Requests smaller than the frame become
// 0. GetTopMargin adds the frame back.
void CEdit::SetTopMargin(int pixels) {
  auto* edit = dynamic_cast<detail::MultiLineEdit*>(widget());
  // The lines start at the top of the client area, inside the border.
  if (edit != nullptr) edit->SetTopMargin(std::max(0, pixels - edit->contentsRect().top()));
}

int CEdit::GetTopMargin() const {
  auto* edit = dynamic_cast<detail::MultiLineEdit*>(widget());
  return edit != nullptr ? edit->TopMargin() + edit->contentsRect().top() : 0;
}

// Check boxes are handled first because isChecked() alone cannot tell a partial check from a full
// one.
int CButton::GetCheck() const {
  if (auto* check = qobject_cast<QCheckBox*>(widget())) {
    switch (check->checkState()) {
      case Qt::Checked: return BST_CHECKED;
      case Qt::PartiallyChecked: return BST_INDETERMINATE;
      default: return BST_UNCHECKED;
    }
  }
  auto* button = qobject_cast<QAbstractButton*>(widget());
  return button != nullptr && button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

void CButton::SetCheck(int state) {
  if (auto* check = qobject_cast<QCheckBox*>(widget())) {
    if (state == BST_INDETERMINATE) check->setTristate(true);
    check->setCheckState(state == BST_CHECKED         ? Qt::Checked
                         : state == BST_INDETERMINATE ? Qt::PartiallyChecked
                                                      : Qt::Unchecked);
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget())) {
    button->setChecked(state == BST_CHECKED);
  }
}

void CStatic::FitPictureWithin(const QSize& size) {
  if (auto* picture = dynamic_cast<detail::PictureLabel*>(widget())) picture->SetPictureLimit(size);
}

// A PictureLabel must go through SetPicture: a pixmap set on it directly would not be remembered,
// and the next resize would replace or remove it.
void CStatic::SetBitmap(const QPixmap& bitmap) {
  if (auto* picture = dynamic_cast<detail::PictureLabel*>(widget())) {
    picture->SetPicture(bitmap);
  } else if (auto* label = qobject_cast<QLabel*>(widget())) {
    label->setPixmap(bitmap);
  }
}

int CComboBox::AddString(QStringView text) { return detail::InsertComboItem(widget(), text); }

void CComboBox::ResetContent() {
  if (auto* combo = qobject_cast<QComboBox*>(widget())) combo->clear();
}

int CComboBox::GetCount() const {
  auto* combo = qobject_cast<QComboBox*>(widget());
  return combo != nullptr ? combo->count() : CB_ERR;
}

int CComboBox::GetCurSel() const {
  auto* combo = qobject_cast<QComboBox*>(widget());
  return combo != nullptr ? combo->currentIndex() : CB_ERR;
}

// Any index outside the list clears both the selection and the edit field, and returns CB_ERR even
// if clearing was what the caller wanted.
int CComboBox::SetCurSel(int index) {
  auto* combo = qobject_cast<QComboBox*>(widget());
  if (combo == nullptr) return CB_ERR;
  if (index < 0 || index >= combo->count()) {
    combo->setCurrentIndex(-1);
    if (combo->isEditable()) combo->setEditText(QString());
    return CB_ERR;
  }
  combo->setCurrentIndex(index);
  return index;
}

QString CComboBox::GetLBText(int index) const {
  auto* combo = qobject_cast<QComboBox*>(widget());
  return combo != nullptr && index >= 0 && index < combo->count() ? combo->itemText(index) : QString();
}

// Searches in a circle beginning after start, and tries start itself last. With 4 items and start
// 2 the order is 3, 0, 1, 2; with -1, or a start out of range, it is 0 to 3. Case is ignored.
int CComboBox::FindString(int start, QStringView prefix) const {
  auto* combo = qobject_cast<QComboBox*>(widget());
  if (combo == nullptr) return CB_ERR;
  const int count = combo->count();
  if (start < -1 || start >= count) start = -1;
  for (int step = 1; step <= count; ++step) {
    const int index = (start + step) % count;
    if (combo->itemText(index).startsWith(prefix, Qt::CaseInsensitive)) return index;
  }
  return CB_ERR;
}

// When nothing matches, the present selection stays; ExchangeComboString depends on the result to
// clear it.
int CComboBox::SelectString(int start, QStringView prefix) {
  const int index = FindString(start, prefix);
  if (index != CB_ERR) SetCurSel(index);
  return index;
}

// A null widget is ignored. A widget of none of the listed classes takes the text as its title
// only if it is a window.
void SetControlText(QWidget* widget, QStringView text) {
  if (widget == nullptr) return;
  if (auto* edit = qobject_cast<QPlainTextEdit*>(widget)) {
    // The document keeps bare line feeds; the framework's texts end their
    // lines in "\r\n".
    QString plain = text.toString();
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    edit->setPlainText(plain);
  } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
    line->setText(text.toString());
  } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    if (combo->isEditable()) {
      combo->setEditText(text.toString());
    } else {
      // A list without an edit field can show only its own items, so the one whose whole text
      // matches, ignoring case, is selected. With no match the selection is cleared.
      combo->setCurrentIndex(combo->findText(text.toString(), Qt::MatchFixedString));
    }
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    button->setText(text.toString());
  } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
    group->setTitle(text.toString());
  } else if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setText(text.toString());
  } else if (widget->isWindow()) {
    widget->setWindowTitle(text.toString());
  }
}

// The reverse of SetControlText. Line ends grow on the way out: "a\nb" is returned as "a\r\nb", 4
// characters instead of 3, which counts towards a length check.
QString ControlText(const QWidget* widget) {
  if (widget == nullptr) return {};
  if (auto* edit = qobject_cast<const QPlainTextEdit*>(widget)) {
    QString plain = edit->toPlainText();
    plain.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return plain;
  }
  if (auto* line = qobject_cast<const QLineEdit*>(widget)) return line->text();
  if (auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->currentText();
  if (auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
  if (auto* group = qobject_cast<const QGroupBox*>(widget)) return group->title();
  if (auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
  return widget->windowTitle();
}

}  // namespace corvane::dialogs
