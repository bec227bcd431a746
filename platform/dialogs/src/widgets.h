// The widgets behind the template's controls, and what the framework keeps
// on each of them.
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QMargins>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "dialogs/templates.h"

namespace corvane::dialogs::detail {

// Every control widget carries its id, kind and style as properties, so
// that data exchange and the control classes can tell what it is.
inline constexpr char kIdProperty[] = "dialogsId";
inline constexpr char kKindProperty[] = "dialogsKind";
inline constexpr char kStyleProperty[] = "dialogsStyle";
inline constexpr char kGroupProperty[] = "dialogsGroup";  // index of its group in the template

int IdOf(const QWidget* widget);
ControlKind KindOf(const QWidget* widget);
uint32_t StyleOf(const QWidget* widget);

// A picture or text that tells its dialog when it is tapped: pressed and
// released inside it with the primary button (a touch arrives as one).
class PictureLabel final : public QLabel {
 public:
  explicit PictureLabel(QWidget* parent) : QLabel(parent) {}
  void SetTapHandler(std::function<void()> handler) { on_tap_ = std::move(handler); }
  // Shows picture fitted into the control, sharp on high-density screens.
  void SetPicture(const QPixmap& picture);
  // Fits it into at most limit from the top-left corner instead (empty: the
  // whole control).
  void SetPictureLimit(const QSize& limit);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Refit();
  std::function<void()> on_tap_;
  QPixmap original_;
  QSize limit_;
  bool pressed_ = false;
};

// A group box as dialogs draw it: the frame's top line runs through the
// middle of the caption, which stands on it a character's width in, so that
// the frame begins half a line below the control's top edge whatever the
// font, and controls placed a line below that edge sit clear inside it.
class GroupFrame final : public QGroupBox {
 public:
  GroupFrame(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}
  // Where the frame's top line lies and where the caption is drawn, in the
  // control's pixels.
  int FrameTop() const;
  QRect CaptionRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A multi-line edit whose lines and vertical scroll bar can be kept off the
// top of its client area: the lines are laid out, scrolled and drawn only
// below the margin, and the scroll bar begins there too.
class MultiLineEdit final : public QPlainTextEdit {
 public:
  explicit MultiLineEdit(QWidget* parent) : QPlainTextEdit(parent) {}
  void SetTopMargin(int pixels);
  int TopMargin() const { return viewportMargins().top(); }

 private:
  QWidget* scroll_bar_gap_ = nullptr;  // above the scroll bar, owned by the edit
};

// Inserts text into a combo box, in its sorted place when the box sorts
// (ignoring case, after equal items). Returns the index.
int InsertComboItem(QWidget* combo, QStringView text);

}  // namespace corvane::dialogs::detail
