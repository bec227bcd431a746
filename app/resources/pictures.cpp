/*
 * Paints the demo's pictures with QPainter from gradients, paths and text instead of loading image
 * files. An image is created, painted back to front through the shared helpers, and its painter is
 * ended before the pixels are used any further. The helpers place their shapes relative to the
 * rectangle or centre they are given. They leave their own pen and brush set on the painter, so a
 * later step must choose its own before drawing. The banner alone then goes through quantise,
 * which cuts it to a small palette; the icons keep their alpha channel.
 */
#include "app/resources/pictures.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace corvane::tapora::resources {

namespace {

constexpr double kPi = std::numbers::pi;

// Brand colours shared by the banner, the reader icon and the application icon.
const QColor kBlueLight(0x3d, 0x8c, 0xf0);
const QColor kBlueDark(0x13, 0x4f, 0xa8);
const QColor kNavy(0x0b, 0x2a, 0x55);
const QColor kWaveCyan(0x9c, 0xe0, 0xff);
const QColor kChipGold(0xf0, 0xc0, 0x40);
const QColor kChipLine(0xb0, 0x80, 0x20);

// QImage's constructor leaves the pixels uninitialised, so the fill is what makes the area around
// the shapes transparent. The premultiplied format is the one QPainter blends into most
// efficiently.
QImage blankImage(int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

QFont uiFont(int pixelSize, bool bold) {
  QFont font;
  // Whichever sans face the build machine has; the pictures only need a
  // plain, well-hinted one.
  font.setFamilies({"DejaVu Sans", "Liberation Sans", "Noto Sans", "FreeSans", "Sans Serif"});
  font.setStyleHint(QFont::SansSerif);
  // A size in pixels rather than points keeps the text the same height whatever resolution the
  // platform reports, which the fixed text rectangles rely on.
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  font.setHintingPreference(QFont::PreferFullHinting);
  return font;
}

// An ID-1 card seen from the front: body, contact chip and an embossed line.
void drawCard(QPainter& p, const QRectF& r, const QColor& body, bool detailed) {
  const qreal radius = r.height() * 0.14;
  p.setPen(Qt::NoPen);
  p.setBrush(body);
  p.drawRoundedRect(r, radius, radius);

  const QRectF chip(r.left() + r.width() * 0.14, r.top() + r.height() * 0.30, r.width() * 0.24, r.height() * 0.32);
  p.setBrush(kChipGold);
  p.drawRoundedRect(chip, chip.height() * 0.2, chip.height() * 0.2);
  if (detailed) {
    // The lower bounds on pen width and line height keep thin details visible on small cards: at a
    // height of 18.6, h / 24 gives 0.775, so 0.8 is used.
    p.setPen(QPen(kChipLine, std::max<qreal>(0.8, r.height() / 24.0)));
    p.drawLine(QPointF(chip.left(), chip.center().y()), QPointF(chip.right(), chip.center().y()));
    p.drawLine(QPointF(chip.center().x(), chip.top()), QPointF(chip.center().x(), chip.bottom()));
    p.setPen(Qt::NoPen);
    QColor line = kBlueDark;
    line.setAlpha(110);
    p.setBrush(line);
    const qreal lh = std::max<qreal>(1.0, r.height() * 0.09);
    p.drawRoundedRect(QRectF(r.left() + r.width() * 0.14, r.bottom() - r.height() * 0.24, r.width() * 0.55, lh), lh / 2,
                      lh / 2);
  }
}

// The contactless sign: arcs opening to the right around `centre`.
void drawWaves(QPainter& p, QPointF centre, qreal firstRadius, qreal step, int count, qreal width, const QColor& colour,
               qreal halfSpanDegrees = 50) {
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
  for (int i = 0; i < count; ++i) {
    const qreal r = firstRadius + i * step;
    const QRectF box(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
    // QPainter counts angles in sixteenths of a degree, anticlockwise from three o'clock. A half
    // span of 50 gives a start of -800 and a span of 1600, symmetric about the horizontal.
    p.drawArc(box, static_cast<int>(-halfSpanDegrees * 16), static_cast<int>(2 * halfSpanDegrees * 16));
  }
}

// The card with its waves, fitted into `area` (card on the left, waves right).
void drawCardWithWaves(QPainter& p, const QRectF& area, const QColor& card, const QColor& waves) {
  // For the banner's 54 x 36 area the card becomes 33.48 x 22.32, which leaves 20.52 of room for
  // the waves. An area must be clearly wider than 0.93 times its height, or no room remains.
  const qreal cardH = area.height() * 0.62;
  const qreal cardW = cardH * 1.5;
  const QRectF cardRect(area.left(), area.center().y() - cardH / 2, cardW, cardH);
  drawCard(p, cardRect, card, cardH >= 12);
  const qreal room = area.right() - cardRect.right();
  const qreal width = std::max<qreal>(1.5, area.height() / 11.0);
  const QPointF centre(cardRect.right() - room * 0.15, cardRect.center().y());
  // The centre lies 0.15 of the room inside the card and the third radius is 1.05 of it, so the
  // waves reach 0.90 of the room. In the banner that is 18.5, plus half the pen width of 3.27,
  // which still fits within 20.52.
  drawWaves(p, centre, room * 0.45, room * 0.30, 3, width, waves);
}

// A rounded push-button face, so the tap targets look tappable.
void drawButtonFace(QPainter& p, const QRectF& r, const QColor& top, const QColor& bottom) {
  const qreal radius = r.height() * 0.2;
  QLinearGradient fill(r.topLeft(), r.bottomLeft());
  fill.setColorAt(0, top);
  fill.setColorAt(1, bottom);
  p.setPen(QPen(bottom.darker(135), 1.0));
  p.setBrush(fill);
  p.drawRoundedRect(r, radius, radius);
  // Soft sheen over the upper half.
  QLinearGradient sheen(r.topLeft(), QPointF(r.left(), r.center().y()));
  sheen.setColorAt(0, QColor(255, 255, 255, 90));
  sheen.setColorAt(1, QColor(255, 255, 255, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(sheen);
  // The sheen is inset to stay clear of the outline and ends exactly at the vertical centre, where
  // its gradient has faded to nothing, so no edge shows.
  const QRectF upper = r.adjusted(1.5, 1.5, -1.5, -r.height() / 2);
  p.drawRoundedRect(upper, radius - 1, radius - 1);
}

void drawLabel(QPainter& p, const QRectF& r, const QString& text, int pixelSize, const QColor& colour) {
  p.setFont(uiFont(pixelSize, true));
  // A one-pixel shadow keeps white text readable on the light end of a
  // gradient.
  p.setPen(QColor(0, 0, 0, 70));
  p.drawText(r.translated(0, 1), Qt::AlignCenter, text);
  p.setPen(colour);
  p.drawText(r, Qt::AlignCenter, text);
}

QPainterPath gearPath(QPointF c, qreal outer, qreal root, int teeth, qreal hole, qreal rotation) {
  QPolygonF outline;
  const qreal pitch = 2 * kPi / teeth;
  for (int i = 0; i < teeth; ++i) {
    const qreal a = rotation + i * pitch;
    // Tooth flanks narrow towards the tip, as on a real spur gear.
    const std::array<std::pair<qreal, qreal>, 4> corners{{
        {a - pitch * 0.27, root},
        {a - pitch * 0.17, outer},
        {a + pitch * 0.17, outer},
        {a + pitch * 0.27, root},
    }};
    for (auto [angle, radius] : corners) {
      outline << QPointF(c.x() + radius * std::cos(angle), c.y() + radius * std::sin(angle));
    }
    // The root circle between this tooth and the next.
    for (int k = 1; k < 4; ++k) {
      // The gap takes the remaining 0.46 of the pitch (1 - 2 * 0.27). Its two ends are already
      // corners of the neighbouring teeth, so only the quarter points between them are added.
      const qreal angle = a + pitch * 0.27 + pitch * 0.46 * k / 4;
      outline << QPointF(c.x() + root * std::cos(angle), c.y() + root * std::sin(angle));
    }
  }
  QPainterPath path;
  path.setFillRule(Qt::OddEvenFill);
  path.addPolygon(outline);
  // Closing the outline lets the pen stroke the last edge too. The ellipse then forms a second
  // subpath inside it, which the odd-even rule turns into a hole.
  path.closeSubpath();
  path.addEllipse(c, hole, hole);
  return path;
}

void drawGear(QPainter& p, QPointF c, qreal outer, qreal root, int teeth, qreal hole, qreal rotation,
              const QColor& light, const QColor& dark) {
  const QPainterPath gear = gearPath(c, outer, root, teeth, hole, rotation);
  QLinearGradient fill(QPointF(c.x(), c.y() - outer), QPointF(c.x(), c.y() + outer));
  fill.setColorAt(0, light);
  fill.setColorAt(1, dark);
  p.setPen(QPen(dark.darker(140), 1.0));
  p.setBrush(fill);
  p.drawPath(gear);
  // A raised hub ring around the hole.
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(light.lighter(125), std::max<qreal>(1.0, outer / 12.0)));
  const qreal ring = hole + (root - hole) * 0.45;
  p.drawEllipse(c, ring, ring);
}

}  // namespace

// Runs k-means in RGB space: each pixel joins its nearest centre, then each centre moves to the
// mean of its pixels. The image must have at least one pixel and colours must be 1 to 256, since
// seeds are picked from the sorted pixels and the result holds 8-bit indexes. Any transparency is
// lost in the RGB32 conversion.
QImage quantise(const QImage& image, int colours) {
  const QImage src = image.convertToFormat(QImage::Format_RGB32);
  std::vector<QRgb> pixels;
  pixels.reserve(static_cast<std::size_t>(src.width()) * src.height());
  for (int y = 0; y < src.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(src.constScanLine(y));
    pixels.insert(pixels.end(), line, line + src.width());
  }

  // Seeds spread along the pixels sorted by brightness; deterministic, and
  // dark, mid and light tones each get their share of the palette.
  std::vector<QRgb> sorted = pixels;
  std::sort(sorted.begin(), sorted.end(), [](QRgb a, QRgb b) { return qGray(a) < qGray(b); });
  std::vector<std::array<double, 3>> centres;
  for (int k = 0; k < colours; ++k) {
    // The first seed is the darkest pixel and, with two or more colours, the last is the
    // brightest. For the banner's 13920 pixels and 16 colours, k = 1 picks index 13919 / 15 = 927.
    // The max avoids a division by zero when one colour is asked for.
    const QRgb s = sorted[(sorted.size() - 1) * static_cast<std::size_t>(k) / std::max(1, colours - 1)];
    centres.push_back({double(qRed(s)), double(qGreen(s)), double(qBlue(s))});
  }

  std::vector<int> owner(pixels.size(), 0);
  // The number of rounds is fixed, with no test for convergence; once the assignment settles,
  // further rounds change nothing. The cost is rounds times pixels times colours, about 6.7
  // million distances for the banner.
  for (int round = 0; round < 30; ++round) {
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      double best = 1e18;
      for (int k = 0; k < colours; ++k) {
        const double dr = qRed(pixels[i]) - centres[k][0];
        const double dg = qGreen(pixels[i]) - centres[k][1];
        const double db = qBlue(pixels[i]) - centres[k][2];
        const double d = dr * dr + dg * dg + db * db;
        // The largest squared distance is 3 * 255 * 255 = 195075, far below the starting value, so
        // an owner is set afresh in each round. On a tie the lower index wins.
        if (d < best) best = d, owner[i] = k;
      }
    }
    std::vector<std::array<double, 4>> sums(static_cast<std::size_t>(colours), {0, 0, 0, 0});
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      auto& s = sums[static_cast<std::size_t>(owner[i])];
      s[0] += qRed(pixels[i]), s[1] += qGreen(pixels[i]), s[2] += qBlue(pixels[i]), s[3] += 1;
    }
    for (int k = 0; k < colours; ++k) {
      const auto& s = sums[static_cast<std::size_t>(k)];
      // Equal seeds leave the later one without pixels. Such a centre stays where it is, which
      // also avoids dividing by zero.
      if (s[3] > 0) centres[k] = {s[0] / s[3], s[1] / s[3], s[2] / s[3]};
    }
  }

  QList<QRgb> palette;
  for (const auto& c : centres) {
    const QRgb rgb = qRgb(int(std::lround(c[0])), int(std::lround(c[1])), int(std::lround(c[2])));
    // Centres that round to the same colour share one entry, so the palette can be shorter than
    // requested.
    if (!palette.contains(rgb)) palette.push_back(rgb);
  }
  return src.convertToFormat(QImage::Format_Indexed8, palette, Qt::ThresholdDither);
}

QImage drawBanner() {
  // This format has no alpha and starts uninitialised; the gradient fill below covers the whole
  // rectangle.
  QImage image(290, 48, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);

  QLinearGradient sky(0, 0, 290, 0);
  sky.setColorAt(0, kNavy);
  sky.setColorAt(0.55, kBlueDark);
  sky.setColorAt(1, kBlueLight);
  p.fillRect(image.rect(), sky);
  p.fillRect(QRectF(0, 45, 290, 3), kWaveCyan);

  drawCardWithWaves(p, QRectF(10, 6, 54, 36), Qt::white, kWaveCyan);

  p.setFont(uiFont(25, true));
  p.setPen(Qt::white);
  p.drawText(QRectF(74, 2, 212, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("RFID Demo"));
  p.setFont(uiFont(10, false));
  p.setPen(kWaveCyan);
  p.drawText(QRectF(76, 29, 212, 14), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Contactless card reader"));
  p.end();
  // Reduction comes last because the gradient and the antialiased edges create many more shades
  // than 16.
  return quantise(image, 16);
}

QImage drawSettingsIcon() {
  QImage image = blankImage(70, 59);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // A small blue gear meshing with a large grey one.
  drawGear(p, QPointF(56, 14), 11.5, 8.5, 7, 3.5, 0.2, kBlueLight, kBlueDark);
  // The centres are 32.45 apart while the outer radii add up to 36.5, so the teeth overlap by
  // about 4 pixels. The large gear is painted second and covers the small one there.
  drawGear(p, QPointF(29, 32), 25, 19.5, 9, 7, -0.15, QColor(0x9a, 0xa8, 0xb5), QColor(0x4a, 0x57, 0x63));
  p.end();
  return image;
}

namespace {

// Reader and busy icons share one face so that swapping them does not jump.
QImage drawReaderFace(const QColor& top, const QColor& bottom, const QString& label) {
  QImage image = blankImage(66, 53);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  // The face ends at 64.5 x 51.5, so its one-pixel outline still fits inside the 66 x 53 image.
  drawButtonFace(p, QRectF(1.5, 1.5, 63, 50), top, bottom);
  drawCardWithWaves(p, QRectF(9, 5, 48, 30), Qt::white, QColor(255, 255, 255, 230));
  drawLabel(p, QRectF(2, 33, 62, 16), label, 13, Qt::white);
  p.end();
  return image;
}

}  // namespace

QImage drawReaderIcon() { return drawReaderFace(kBlueLight, kBlueDark, QStringLiteral("Scan")); }

QImage drawBusyIcon() {
  // The face comes back with its painter already ended, so a second painter can be opened on the
  // same image.
  QImage image = drawReaderFace(QColor(0xf6, 0xb0, 0x3c), QColor(0xd4, 0x73, 0x16), QStringLiteral("Wait"));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // An hourglass badge where the card meets its waves: the reader is working.
  const QPointF c(35, 21);
  const qreal r = 8.5;
  p.setPen(QPen(QColor(0x8a, 0x45, 0x08), 1.0));
  p.setBrush(Qt::white);
  p.drawEllipse(c, r, r);
  const QColor sand(0xd4, 0x73, 0x16);
  QPainterPath glass;
  glass.moveTo(c.x() - 4, c.y() - 5.5);
  glass.lineTo(c.x() + 4, c.y() - 5.5);
  glass.lineTo(c.x() + 0.8, c.y());
  glass.lineTo(c.x() + 4, c.y() + 5.5);
  glass.lineTo(c.x() - 4, c.y() + 5.5);
  glass.lineTo(c.x() - 0.8, c.y());
  glass.closeSubpath();
  p.setPen(QPen(QColor(0x5a, 0x30, 0x08), 1.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(glass);
  // Sand: a little left on top, a heap below.
  p.setPen(Qt::NoPen);
  p.setBrush(sand);
  // The sand stays within the glass walls: 2.6 above the neck the half width is 0.8 + 3.2 * 2.6 /
  // 5.5 = 2.31, against 2.2 for the sand.
  QPolygonF top{{c.x() - 2.2, c.y() - 2.6}, {c.x() + 2.2, c.y() - 2.6}, {c.x(), c.y() - 0.3}};
  QPolygonF heap{{c.x() - 3.4, c.y() + 5}, {c.x() + 3.4, c.y() + 5}, {c.x(), c.y() + 2.2}};
  p.drawPolygon(top);
  p.drawPolygon(heap);
  p.end();
  return image;
}

QImage drawAppIcon(int size) {
  QImage image = blankImage(size, size);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = size;
  // The half-pixel inset centres the one-pixel outline on whole pixels, so it is neither blurred
  // nor clipped.
  const QRectF face(0.5, 0.5, s - 1, s - 1);
  QLinearGradient fill(face.topLeft(), face.bottomLeft());
  fill.setColorAt(0, kBlueLight);
  fill.setColorAt(1, kBlueDark);
  p.setPen(size >= 32 ? QPen(kBlueDark.darker(130), 1.0) : Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(face, s * 0.2, s * 0.2);
  // Only the face scales with size. The coordinates in both branches are fixed, the first for 32
  // pixels and the second for 16. At 32 the card is 11.16 high, below the limit of 12, so drawCard
  // leaves out its fine lines.
  if (size >= 32) {
    drawCardWithWaves(p, QRectF(3, 7, 27, 18), Qt::white, kWaveCyan);
  } else {
    // At 16 pixels the chip details and a third wave would blur into noise;
    // whole-pixel shapes stay sharp.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(QRect(2, 5, 7, 6));
    p.setBrush(kChipGold);
    p.drawRect(QRect(3, 7, 2, 2));
    p.setRenderHint(QPainter::Antialiasing, true);
    // The outer arc reaches 8.5 + 5.8 + 0.7 = 15, just inside the 16-pixel image.
    drawWaves(p, QPointF(8.5, 8), 3, 2.8, 2, 1.4, kWaveCyan, 55);
  }
  p.end();
  return image;
}

}  // namespace corvane::tapora::resources
