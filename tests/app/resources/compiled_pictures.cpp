/*
 * Loads a picture by its Qt resource path and converts it to 32-bit ARGB.
 */
#include "tests/app/resources/compiled_pictures.h"

#include <QString>

QImage compiledPicture(const char* resourcePath) {
  return QImage(QString::fromLatin1(resourcePath)).convertToFormat(QImage::Format_ARGB32);
}
