/*
 * Finds bitmaps and icons by number, first among those registered at run time and then in the Qt
 * resources, so a registered image hides a built-in one with the same id.
 */
#include "dialogs/resources.h"

#include <QFile>
#include <map>

namespace corvane::dialogs {

namespace {

std::map<int, QImage>& Bitmaps() {
  static std::map<int, QImage> bitmaps;
  return bitmaps;
}

std::map<int, QIcon>& Icons() {
  static std::map<int, QIcon> icons;
  return icons;
}

}  // namespace

void RegisterBitmap(int id, const QImage& image) { Bitmaps().insert_or_assign(id, image); }

void RegisterIcon(int id, const QIcon& icon) { Icons().insert_or_assign(id, icon); }

QPixmap LoadBitmap(int id) {
  auto it = Bitmaps().find(id);
  if (it != Bitmaps().end()) return QPixmap::fromImage(it->second);
  // Id 7 becomes :/dialogs/bitmap/7; if that is absent too, the caller gets a null pixmap.
  const QString path = QStringLiteral(":/dialogs/bitmap/%1").arg(id);
  return QFile::exists(path) ? QPixmap(path) : QPixmap();
}

QIcon LoadIcon(int id) {
  auto it = Icons().find(id);
  if (it != Icons().end()) return it->second;
  const QString path = QStringLiteral(":/dialogs/icon/%1").arg(id);
  return QFile::exists(path) ? QIcon(path) : QIcon();
}

}  // namespace corvane::dialogs
