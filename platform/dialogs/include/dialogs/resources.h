// Bitmap and icon resources by number. A program registers its pictures at
// start, or ships them as Qt resources ":/dialogs/bitmap/<id>" and
// ":/dialogs/icon/<id>", which are looked up when nothing is registered.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace corvane::dialogs {

void RegisterBitmap(int id, const QImage& image);
void RegisterIcon(int id, const QIcon& icon);

// A null pixmap or icon when there is no such resource.
QPixmap LoadBitmap(int id);
QIcon LoadIcon(int id);

}  // namespace corvane::dialogs
