// How the dialogs come out in pixels: the report box with its whole border
// over the banner's control and the banner's picture whole above it, the
// underscores of the report's names clear of the next line, the "None"
// radio button clear of its group's frame. The same tests run again at one
// and a half times the density (QT_SCALE_FACTOR=1.5, a 144 DPI screen).
#include <QApplication>
#include <QDialog>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>
#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "dialogs/controls.h"
#include "tests/app/tapora/tapora_fixture.h"

namespace corvane::test {
namespace {

bool Ink(QRgb pixel) { return qGray(pixel) < 128; }

// The rectangle of a widget within the window's image, in device pixels.
QRect InWindow(const QWidget* widget, const QWidget* window, qreal ratio) {
  const QRect logical(widget->mapTo(window, QPoint(0, 0)), widget->size());
  return QRect(static_cast<int>(std::lround(logical.x() * ratio)), static_cast<int>(std::lround(logical.y() * ratio)),
               static_cast<int>(std::lround(logical.width() * ratio)),
               static_cast<int>(std::lround(logical.height() * ratio)));
}

// Pixels in area that two images of the window show differently.
int Differing(const QImage& one, const QImage& other, const QRect& area) {
  int differing = 0;
  const QRect inside = area.intersected(one.rect()).intersected(other.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) differing += one.pixel(x, y) != other.pixel(x, y) ? 1 : 0;
  }
  return differing;
}

// The window's image with widget hidden.
QImage Without(QWidget* window, QWidget* widget) {
  widget->hide();
  QApplication::processEvents();
  QImage image = window->grab().toImage();
  widget->show();
  QApplication::processEvents();
  return image;
}

TEST_F(TaporaTest, TheReportBoxShowsItsWholeBorderAndTheBannerItsWholePicture) {
  OpenMainDialog();
  QWidget* window = dialog_->dialogWidget();
  QWidget* report = Control(corvane::tapora::IDC_REPORT);
  auto* banner = qobject_cast<QLabel*>(dialog_->controlsInOrder().front().data());
  ASSERT_NE(banner, nullptr);
  // The template's places: the box begins inside the banner's control.
  ASSERT_TRUE(report->geometry().intersects(banner->geometry()));
  QApplication::processEvents();

  const QImage shown = window->grab().toImage();
  const qreal ratio = shown.devicePixelRatio();
  const QRect box = InWindow(report, window, ratio);
  // The banner takes nothing from the box: the box looks the same without it.
  EXPECT_EQ(Differing(shown, Without(window, banner), box), 0) << "the banner covers part of the report box";

  // The box's top border runs its whole width: the first row of the box
  // that is drawn all along, but for the rounding of the corners, lies at
  // its top edge.
  const QRgb background = window->palette().color(QPalette::Window).rgb();
  const int corner = static_cast<int>(std::ceil(3 * ratio));
  std::optional<int> border;
  for (int y = box.top() - 1; y <= box.top() + 1 && !border; ++y) {
    int gaps = 0;
    for (int x = box.left() + corner; x < box.right() - corner; ++x) gaps += shown.pixel(x, y) == background ? 1 : 0;
    if (gaps == 0) border = y;
  }
  EXPECT_TRUE(border.has_value()) << "no line along the whole top of the report box at row " << box.top();

  // The banner's picture, from the corner of its control, above the box and
  // whole: the box hides none of it.
  const QSize picture = banner->pixmap().deviceIndependentSize().toSize();
  ASSERT_FALSE(picture.isEmpty());
  EXPECT_LE(banner->geometry().top() + picture.height(), report->geometry().top());
  EXPECT_GE(picture.width(), banner->width() / 2) << "the banner's picture is too small to read";
  const QRect picture_area(InWindow(banner, window, ratio).topLeft(),
                           QSize(static_cast<int>(std::lround(picture.width() * ratio)),
                                 static_cast<int>(std::lround(picture.height() * ratio))));
  int ink = 0;
  for (int y = picture_area.top(); y <= picture_area.bottom(); ++y)
    for (int x = picture_area.left(); x <= picture_area.right(); ++x) ink += shown.pixel(x, y) != background ? 1 : 0;
  EXPECT_GT(ink, picture_area.width() * picture_area.height() / 2) << "the banner's picture is not drawn there";
  EXPECT_EQ(Differing(shown, Without(window, report), picture_area), 0) << "the report box covers the banner's picture";
}

// Lines of a type B card's report with the names that have underscores,
// each followed by another line.
constexpr char16_t kReport[] =
    u"\r\n ISO/IEC 14443 Type B\r\n S/N: ISOB-1A2B3C4D\r\n AFI: 00  CRC_B: 0000\r\n ANR: 00  BRC: 00  MFS_PT: 81\r\n"
    u" FWI_ADC_FO: 71  MBLI_CID: 00\r\n CD21-8K - Lvl:3 Rcd:13";

struct Underscore {
  std::string line;  // the line's text, trimmed
  int underscore;    // its position in the block
  int bottom;        // the underscore's lowest ink row, in the box's device pixels
  int next_top;      // the next line's highest ink row
};

TEST_F(TaporaTest, UnderscoresOfTheReportSitClearOfTheNextLine) {
  OpenMainDialog();
  dialog_->ShowReport(kReport);
  auto* report = qobject_cast<QPlainTextEdit*>(Control(corvane::tapora::IDC_REPORT));
  ASSERT_NE(report, nullptr);
  QApplication::processEvents();
  const QImage image = report->grab().toImage();
  const qreal ratio = image.devicePixelRatio();
  const QPoint origin = report->viewport()->mapTo(report, QPoint(0, 0));
  auto device = [ratio](int logical) { return static_cast<int>(std::lround(logical * ratio)); };

  std::vector<Underscore> found;
  for (QTextBlock block = report->document()->begin(); block.isValid() && block.next().isValid();
       block = block.next()) {
    const QTextBlock next = block.next();
    const QRect band = report->cursorRect(QTextCursor(block));
    const QRect next_band = report->cursorRect(QTextCursor(next));
    // The next line's highest ink, anywhere along it.
    std::optional<int> next_top;
    for (int y = device(origin.y() + next_band.top()); y <= device(origin.y() + next_band.bottom()) && !next_top; ++y) {
      for (int x = device(origin.x()); x < image.width() - device(20); ++x) {
        if (Ink(image.pixel(x, y))) {
          next_top = y;
          break;
        }
      }
    }
    for (int at = 0; at < block.length() - 1; ++at) {
      if (block.text()[at] != u'_') continue;
      QTextCursor cursor(block);
      cursor.setPosition(block.position() + at);
      const int left = report->cursorRect(cursor).left();
      cursor.setPosition(block.position() + at + 1);
      const int right = report->cursorRect(cursor).left();
      // The underscore's own columns, clear of its neighbours' edges.
      std::optional<int> bottom;
      for (int y = device(origin.y() + band.top()); y <= device(origin.y() + band.bottom()); ++y) {
        for (int x = device(origin.x() + left) + 1; x <= device(origin.x() + right) - 2; ++x) {
          if (Ink(image.pixel(x, y))) bottom = y;
        }
      }
      ASSERT_TRUE(bottom.has_value()) << "no ink of the underscore in " << block.text().toStdString();
      ASSERT_TRUE(next_top.has_value()) << "no ink on the line after " << block.text().toStdString();
      found.push_back(Underscore{block.text().trimmed().toStdString(), at, *bottom, *next_top});
    }
  }
  ASSERT_EQ(found.size(), 5u) << "CRC_B, MFS_PT, FWI_ADC_FO (two) and MBLI_CID, each on a line before another";
  // Two pixels of the screen's between them, at least.
  const int clear = device(2);
  for (const Underscore& u : found) {
    EXPECT_GE(u.next_top - u.bottom - 1, clear)
        << "the underscore at " << u.underscore << " of \"" << u.line << "\" ends on row " << u.bottom
        << ", the next line begins on row " << u.next_top;
  }
}

TEST_F(TaporaTest, TheNoneRadioButtonSitsClearInsideItsGroupsFrame) {
  OpenMainDialog();
  WithSettingsDialog([](QDialog* settings) {
    QApplication::processEvents();
    QGroupBox* group = settings->findChild<QGroupBox*>();
    ASSERT_NE(group, nullptr);
    QWidget* none = ControlOf(settings, corvane::tapora::IDC_SAM_NONE);
    ASSERT_NE(none, nullptr);
    const QImage shown = settings->grab().toImage();
    const qreal ratio = shown.devicePixelRatio();
    const QRgb background = settings->palette().color(QPalette::Window).rgb();
    const QRect box = InWindow(group, settings, ratio);

    // The frame's top line: the first row that is not background in the
    // columns right of the caption.
    const int caption_end =
        box.left() + static_cast<int>(std::lround((group->fontMetrics().averageCharWidth() * 2 +
                                                   group->fontMetrics().horizontalAdvance(group->title())) *
                                                  ratio));
    std::optional<int> line;
    for (int y = box.top(); y <= box.bottom() && !line; ++y) {
      int drawn = 0;
      for (int x = caption_end + 4; x < box.right() - 4; ++x) drawn += shown.pixel(x, y) != background ? 1 : 0;
      if (drawn > (box.right() - 8 - caption_end) * 9 / 10) line = y;
    }
    ASSERT_TRUE(line.has_value()) << "no top line of the group's frame";
    // It runs through the caption: the caption's ink lies above and below it.
    int above = 0, below = 0;
    for (int y = box.top(); y < box.top() + static_cast<int>(group->fontMetrics().height() * ratio); ++y) {
      for (int x = box.left(); x < caption_end; ++x) {
        if (!Ink(shown.pixel(x, y))) continue;
        (y < *line ? above : below) += y == *line ? 0 : 1;
      }
    }
    EXPECT_GT(above, 0) << "the caption lies wholly below the frame's line";
    EXPECT_GT(below, 0) << "the caption lies wholly above the frame's line";

    // The radio button's highest drawn pixel is two of the screen's pixels
    // below the line, at least.
    const QRect radio = InWindow(none, settings, ratio);
    std::optional<int> top;
    for (int y = radio.top(); y <= radio.bottom() && !top; ++y) {
      for (int x = radio.left(); x <= radio.right(); ++x) {
        if (Ink(shown.pixel(x, y))) {
          top = y;
          break;
        }
      }
    }
    ASSERT_TRUE(top.has_value()) << "the radio button draws nothing";
    EXPECT_GE(*top - *line - 1, static_cast<int>(std::lround(2 * ratio)))
        << "\"None\" begins on row " << *top << ", the frame's line is on row " << *line;
  });
}

}  // namespace
}  // namespace corvane::test
