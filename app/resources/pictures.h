#pragma once

#include <QImage>

// The demo window's pictures, drawn here rather than shipped so that every
// pixel is our own. Each function returns the finished image at its final size.
namespace corvane::tapora::resources {

QImage drawBanner();           // 290 x 48, at most 16 colours
QImage drawSettingsIcon();     // 70 x 59
QImage drawReaderIcon();       // 66 x 53
QImage drawBusyIcon();         // 66 x 53, the reader icon while a scan runs
QImage drawAppIcon(int size);  // 32 or 16

// Reduces an image to at most `colours` colours (k-means on its pixels,
// nearest-colour mapping), for pictures that must keep a small palette.
QImage quantise(const QImage& image, int colours);

}  // namespace corvane::tapora::resources
